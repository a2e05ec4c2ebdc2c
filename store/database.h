#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

struct sqlite3;

namespace store {

// One connection to one SQLite database file, shared by every record set of
// the program. Rollback journal with synchronous=FULL, so a committed write is
// on disk when commit returns, and a busy timeout so that a second instance
// waits for a lock before it fails. All failures throw store::Error.
class Database
{
public:
    enum class Mode {
        ReadWrite, // an existing file, to read and to write
        ReadOnly,  // an existing file, only read: the file is never changed
        Create     // a new file under a temporary name (see NewDatabase)
    };
    // A missing file is an error, never created, except with Mode::Create.
    // A writer that finds the file in another journal mode (WAL) switches it
    // to the rollback journal when it can; a reader never changes the file.
    explicit Database(const QString &path, Mode mode = Mode::ReadWrite);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const QString &path() const { return m_path; }
    QSqlDatabase connection() const;
    sqlite3 *handle() const;

    // A statement prepared for repeated use; throws on a syntax or schema error.
    QSqlQuery prepare(const QString &sql) const;
    // Runs a prepared query with its bound values; throws on failure.
    void exec(QSqlQuery &query) const;
    // Runs one statement without parameters; throws on failure.
    void exec(const QString &sql) const;

    qint64 lastInsertId() const;
    bool inTransaction() const { return m_inTransaction; }
    // Whether the file is open only for reading.
    bool isReadOnly() const;
    // False when SQLite ended the open transaction by itself (rolled back).
    bool transactionAlive();
    // A quick check of the file's structure (reads the whole file).
    bool isIntact() const;
    void begin();
    void commit();
    void rollback() noexcept;

    // The message for a failed SQLite operation, in the program's words where
    // the cause is one a user can act on (a lock, a read-only file, a full disk).
    static QString describe(const QSqlError &error);
    // The same for an SQLite result code and its message.
    static QString describeCode(int code, const QString &text);

    static constexpr int kBusyTimeoutMs = 5000;

private:
    void useRollbackJournal();

    QString m_path;
    QString m_connectionName;
    bool m_inTransaction = false;
};

// Begins a transaction and rolls it back on destruction unless committed.
class Transaction
{
public:
    explicit Transaction(Database &db) : m_db(db) { m_db.begin(); }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        m_db.commit();
        m_done = true;
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace store
