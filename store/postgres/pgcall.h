#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;

namespace store {

// A libpq result, cleared when it goes.
struct ResultClear
{
    void operator()(pg_result *result) const;
};
using PgResult = std::unique_ptr<pg_result, ResultClear>;

// Parameters of one statement, in libpq's text form: every value bound,
// never pasted into the SQL.
class PgParams
{
public:
    void add(const QVariant &value);
    void add(qint64 value);
    // An array of one type ("{1,2,NULL}"), for statements over many rows.
    void addArray(const QVariant *values, qsizetype count, qsizetype stride);
    void replace(int index, qint64 value) { m_texts[size_t(index)] = QByteArray::number(value); }
    void clear()
    {
        m_texts.clear();
        m_null.clear();
    }
    int count() const { return int(m_texts.size()); }
    std::vector<const char *> pointers() const;

private:
    std::vector<QByteArray> m_texts;
    std::vector<bool> m_null;
};

// A value as PostgreSQL's text form writes it; a double in the fewest digits
// that read back as the same number.
QByteArray pgText(const QVariant &value);

// The message for a failure with this SQLSTATE, in the program's words where
// the cause is one a user can act on (the server gone, a lock, a full disk).
// holders: who holds the lock waited for, where known.
// writing: whether a change was under way (a broken connection lost it).
QString describePgFailure(const QByteArray &sqlState, const QString &message, const QString &holders = {}, bool writing = true);

// Marks a connection as one that only reads (until it closes), or not.
void markReadOnly(const pg_conn *connection, bool readOnly);
bool isReadOnly(const pg_conn *connection);

// Who holds the locks another statement of the connection waited for in
// vain ("登录角色“x”锁住了表 dat"), asked on a second connection to the
// same server; empty where nobody is known.
QString lockHoldersOf(pg_conn *connection);

// Runs one statement with its parameters; throws store::Error on failure.
PgResult pgRun(pg_conn *connection, const QString &sql, const PgParams &params = {});
PgResult pgRun(pg_conn *connection, const QByteArray &sql, const PgParams &params = {});

// Statements sent one after another without waiting for each to end, so
// that the server works on the next while the program works on a result
// (libpq's pipeline mode). Results come in the order the statements were
// sent. The first failure throws; the statements after it are not run.
class PgPipeline
{
public:
    explicit PgPipeline(pg_conn *connection);
    // Ends the pipeline, waiting for what is still running.
    ~PgPipeline();
    PgPipeline(const PgPipeline &) = delete;
    PgPipeline &operator=(const PgPipeline &) = delete;

    void send(const QByteArray &sql, const PgParams &params = {});
    // The result of the oldest statement not yet taken; throws on its failure.
    PgResult next();

private:
    pg_conn *m_connection;
};

// The server's message without its level, details and code.
QString serverMessage(const QString &text);

// The failure of the connection's last call, as describePgFailure words it.
QString pgFailureOf(pg_conn *connection, const pg_result *result);

} // namespace store
