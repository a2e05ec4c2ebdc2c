#pragma once

#include "store/engine/connection.h"

#include <QSqlQuery>

#include <memory>

struct sqlite3;

namespace store {

class Statement;

// The SQLite engine: one connection to one database file. Rollback journal
// with synchronous=FULL, so a committed write is on disk when commit
// returns, and a busy timeout so that a second instance waits for a lock
// before it fails. All failures throw store::Error.
class SqliteConnection final : public Connection
{
public:
    // A missing file is an error, never created, except with Mode::Create.
    // A writer that finds the file in another journal mode (WAL) switches it
    // to the rollback journal when it can; a reader never changes the file.
    SqliteConnection(const QString &path, Mode mode);
    ~SqliteConnection() override;

    QSqlDatabase sql() const override;
    bool isReadOnly() const override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    bool transactionOpen() const override;
    bool isIntact() const override;
    qint64 lastInsertId() const override;
    void expectOnePass() override;
    void readOneMoment() override;
    bool hasTable(const QString &name) const override;
    QStringList columnsOf(const QString &table) const override;
    RowPage selectRows(const QString &sql, const QVariantList &values) override;
    std::unique_ptr<TableAccess> openTable(const QString &name) override;
    std::unique_ptr<RowWriter> rowWriter(const QString &table, const QStringList &columns) override;
    QString insertionOrder() const override;
    ColumnTypes columnTypes() const override;
    QString describe(const QSqlError &error) const override;

    sqlite3 *handle() const;
    struct Column
    {
        QString name;
        QString type; // as declared
        bool primaryKey = false;
    };
    // The table's columns in order; empty where there is no such table.
    QList<Column> tableInfo(const QString &table) const;
    // The message for an SQLite result code and its message.
    static QString describeCode(int code, const QString &text);
    static constexpr int kBusyTimeoutMs = 5000;

private:
    void exec(const QString &sql) const;
    void useRollbackJournal();

    QString m_connectionName;
    bool m_inTransaction = false;
    // Asked on every opening of a file (a report over hundreds of them):
    // prepared once for the connection.
    mutable std::unique_ptr<Statement> m_hasTable, m_tableInfo;
};

} // namespace store
