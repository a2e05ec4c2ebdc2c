#pragma once

#include "pgcall.h"
#include "store/engine/connection.h"

#include <QHash>

#include <functional>
#include <optional>

struct pg_conn;

namespace store {

// Asked for the password when a server wants one: given the place (the
// location without any password), returns it, or nothing to give up.
using PasswordPrompt = std::function<std::optional<QString>(const QString &place)>;

// The PostgreSQL engine: one connection to a database on a server, named by
// a libpq connection URI (postgresql://user@host:port/db?sslmode=...). The
// program's statements go through Qt's PostgreSQL driver; the hot paths use
// libpq on the same connection. A transaction that writes takes the
// database's write lock at its start, as a file's does, so that two runs end
// as if one ran after the other. Every wait for a lock is bounded by the busy
// time, and connecting by ten seconds. All failures throw store::Error.
class PgConnection final : public Connection
{
public:
    // Mode::Create connects as ReadWrite: the database is made by the
    // server's administrator; the program makes its tables in it.
    PgConnection(const QString &uri, Mode mode);
    ~PgConnection() override;

    QSqlDatabase sql() const override;
    bool isReadOnly() const override { return m_readOnly; }
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    bool transactionOpen() const override;
    bool isIntact() const override;
    qint64 lastInsertId() const override;
    void expectOnePass() override { m_readsOnce = true; }
    // Whether the database is read through once (a command), not browsed.
    bool readsOnce() const { return m_readsOnce; }
    void readOneMoment() override;
    QString shareMoment() override;
    void readAtMoment(const QString &moment) override;
    void showKindergartenColumn() override { m_hidden.clear(); }
    // The column the program does not see (none where shown).
    const QString &hiddenColumn() const { return m_hidden; }
    bool hasTable(const QString &name) const override;
    QStringList columnsOf(const QString &table) const override;
    std::unique_ptr<TableAccess> openTable(const QString &name) override;
    std::unique_ptr<RowWriter> rowWriter(const QString &table, const QStringList &columns) override;
    QStringList hiddenKeyColumns(const QString &table) const override;
    QString insertionOrder() const override;
    QString describe(const QSqlError &error) const override;
    ColumnTypes columnTypes() const override;
    std::optional<qint64> takeRowId(const QString &table) override;
    std::optional<QList<qint64>> takeRowIds(const QString &table, qint64 count) override;
    void rowIdsUsedUpTo(const QString &table, qint64 id) override;

    // The connection for libpq's calls, made again first where the server
    // dropped it outside a transaction.
    pg_conn *handle() const;
    // A statement sent now whose answer is read later (takeAhead), so that
    // the server works while the program does; any other statement first
    // reads and drops it. Returns its number (0: not sent).
    quint64 sendAhead(const QByteArray &sql, const PgParams &params);
    // The answer of the statement sent ahead with that number; none where
    // another statement has dropped it since. Throws on its failure.
    PgResult takeAhead(quint64 number);
    void noteInsertId(qint64 id) { m_lastInsertId = id; }

    static void setPasswordPrompt(PasswordPrompt prompt);
    static constexpr int kBusyTimeoutMs = 5000;
    static constexpr int kConnectTimeoutSeconds = 10;

private:
    void open(const QString &uri, const std::optional<QString> &password);
    // The connection's settings, after connecting and after connecting again.
    void startSession() const;
    pg_conn *driverHandle() const;
    // Whether the table has the column the program does not see.
    bool hasHiddenColumn(const QString &table) const;
    // The sequence behind the table's identity column (empty: none), asked once.
    QByteArray sequenceOf(const QString &table);
    // Takes the lock every writer of the database takes, for this
    // transaction: in a district, the kindergarten's own.
    void takeWriteLock();

    QString m_connectionName;
    bool m_readOnly = false;
    qint64 m_lastInsertId = 0;
    // Whether one of the program's transactions is open (or was, when the
    // connection broke).
    bool m_inTransaction = false;
    bool m_readsOnce = false;
    QString m_hidden = schema::kKindergartenColumn;
    QHash<QString, QByteArray> m_sequences;
    // The statement sent ahead and not yet read (0: none), and the last number given.
    mutable quint64 m_sentAhead = 0;
    quint64 m_lastSent = 0;
    // The logged-in role's kindergarten in a district (0: none), asked once.
    // In a district, the kindergarten logged in (0 for the owner and the
    // office); none elsewhere. Asked once.
    std::optional<std::optional<qint64>> m_kindergarten;
    std::optional<qint64> ownKindergarten();
};

} // namespace store
