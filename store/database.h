#pragma once

#include "store/engine/connection.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace store {

// The program's database, shared by every record set of the program, on
// the engine its location names (a file: SQLite). What every engine does
// alike (statements through QtSql, the transaction's bookkeeping, the
// messages) is here; what each does its own way is behind Connection. All
// failures throw store::Error.
class Database
{
public:
    using Mode = Connection::Mode;

    // A missing database is an error, never created, except with Mode::Create.
    explicit Database(const QString &path, Mode mode = Mode::ReadWrite);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    const QString &path() const { return m_path; }
    QSqlDatabase connection() const { return m_engine->sql(); }
    Connection &engine() { return *m_engine; }

    // A statement prepared for repeated use; throws on a syntax or schema error.
    QSqlQuery prepare(const QString &sql) const;
    // Runs a prepared query with its bound values; throws on failure.
    void exec(QSqlQuery &query) const;
    // Runs one statement without parameters; throws on failure.
    void exec(const QString &sql) const;
    // The first column of the first row of a query with these bound values;
    // invalid where there is no row.
    QVariant value(const QString &sql, const QVariantList &values = {}) const;

    qint64 lastInsertId() const { return m_engine->lastInsertId(); }
    bool inTransaction() const { return m_inTransaction; }
    // Whether the database is open only for reading.
    bool isReadOnly() const { return m_engine->isReadOnly(); }
    // False when the engine ended the open transaction by itself (rolled back).
    bool transactionAlive();
    // A quick check of the database's structure (reads all of it).
    bool isIntact() const { return m_engine->isIntact(); }
    void begin();
    void commit();
    void rollback() noexcept;

    bool hasTable(const QString &name) const { return m_engine->hasTable(name); }
    // The table's columns in order; empty where there is no such table.
    QStringList columnsOf(const QString &table) const { return m_engine->columnsOf(table); }
    // See Connection::upsertStatement.
    QString upsertStatement(const QString &table, const QStringList &columns, int keyColumns = 1) const
    {
        return m_engine->upsertStatement(table, columns, keyColumns);
    }
    // The expression that orders a table's rows as they were added.
    QString insertionOrder() const { return m_engine->insertionOrder(); }
    // The types of the program's columns in the engine's words.
    ColumnTypes columnTypes() const { return m_engine->columnTypes(); }
    // The database for a message or a title: a file's path, a server's
    // address without its password.
    QString place() const;

private:
    QString m_path;
    std::unique_ptr<Connection> m_engine;
    bool m_inTransaction = false;
};

// Asked for the password when a database server wants one: given the
// server's address without a password, returns it, or nothing to give up.
// Unset, a server that wants a password is an error (libpq's password file
// and PGPASSWORD still work).
void setPasswordPrompt(std::function<std::optional<QString>(const QString &place)> prompt);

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
