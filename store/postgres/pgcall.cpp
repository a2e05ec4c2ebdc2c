/*
 * Wraps libpq for the PostgreSQL side: values become text parameters, statements run singly
 * through pgRun or queued through PgPipeline, and failures become Errors in the user's words. A
 * failed call goes to pgFailureOf, which picks out the server's message and SQLSTATE, asks
 * lockHoldersOf who is in the way if a lock was refused, and lets describePgFailure choose the
 * sentence. Results are held in PgResult, so they are freed on a throw too. The connections marked
 * read-only are shared state behind a mutex, and affect just the wording of a failure.
 */
#include "pgcall.h"

#include "store/base/error.h"

#include <QLocale>

#include <mutex>
#include <set>

#include <libpq-fe.h>

namespace store {

void ResultClear::operator()(pg_result *result) const
{
    PQclear(result);
}

QByteArray pgText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // The fewest digits that read back as the same double: 0.1 is sent as 0.1, without losing
        // precision.
        return QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return value.toBool() ? QByteArrayLiteral("t") : QByteArrayLiteral("f");
    case QMetaType::QByteArray:
        return value.toByteArray();
    default:
        return value.toString().toUtf8();
    }
}

void PgParams::add(const QVariant &value)
{
    // Nullness is kept apart from the text, because an empty text is a value of its own.
    // pointers() gives libpq a null pointer for the one and an empty string for the other.
    m_null.push_back(value.isNull());
    m_texts.push_back(value.isNull() ? QByteArray() : pgText(value));
}

void PgParams::add(qint64 value)
{
    m_null.push_back(false);
    m_texts.push_back(QByteArray::number(value));
}

// Writes one column of values laid out row by row as a PostgreSQL array literal. With a stride of
// 3 it takes values 0, 3, 6 and so on; the values a, null and b"c become {"a",NULL,"b\"c"}, and a
// count of 0 gives {}.
void PgParams::addArray(const QVariant *values, qsizetype count, qsizetype stride)
{
    QByteArray text("{");
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        const QVariant &v = values[i * stride];
        if (v.isNull()) {
            // Without quotes this is the array's null; the text NULL, quoted below, stays a text.
            text += "NULL";
            continue;
        }
        text += '"';
        for (const char c : pgText(v)) {
            // Inside quotes just these two characters need a backslash; commas and braces stand as
            // they are.
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += '"';
    }
    text += '}';
    m_null.push_back(false);
    m_texts.push_back(text);
}

std::vector<const char *> PgParams::pointers() const
{
    // The pointers lead into m_texts, so they may be used only while this object lives and nothing
    // more is added to it.
    std::vector<const char *> pointers(m_texts.size());
    for (size_t i = 0; i < m_texts.size(); ++i)
        pointers[i] = m_null[i] ? nullptr : m_texts[i].constData();
    return pointers;
}

// The first matching case wins, so narrower ones stand before wider ones.
QString describePgFailure(const QByteArray &sqlState, const QString &message, const QString &holders, bool writing)
{
    const QByteArray kind = sqlState.left(2);
    // The server's own words in brackets, where it said any.
    const QString said = message.isEmpty() ? QString() : QStringLiteral("（%1）").arg(message);
    // No SQLSTATE counts as a lost connection, like class 08 and the server's shutdown codes. Only
    // here does writing matter: it adds that the change was not saved.
    if (sqlState.isEmpty() || kind == "08" || sqlState == "57P01" || sqlState == "57P02" || sqlState == "57P03")
        return QStringLiteral("与数据库服务器的连接断开了%1；服务器恢复后请再试一次%2")
            .arg(writing ? QStringLiteral("，这次修改没有保存") : QString(), said);
    if (sqlState == "28P01" || sqlState == "28000")
        return QStringLiteral("数据库服务器拒绝登录：用户名或密码不对%1").arg(said);
    // Must stay ahead of the next case, which takes the same code without naming who holds the
    // lock.
    if (sqlState == "55P03" && !holders.isEmpty())
        return QStringLiteral("数据库正被另一个程序使用（%1），请稍后再试%2").arg(holders, said);
    if (sqlState == "55P03" || sqlState == "40P01" || sqlState == "40001")
        return QStringLiteral("数据库正被另一个程序使用，请稍后再试%1").arg(said);
    if (sqlState == "25P02" || message.startsWith(QLatin1String("current transaction is aborted")))
        return QStringLiteral("数据库服务器已经撤销了这次修改（前面的一步失败了），没有保存；请再试一次");
    if (sqlState == "25006")
        return QStringLiteral("数据库是只读的，不能保存修改%1").arg(said);
    if (sqlState == "42501")
        return QStringLiteral("数据库服务器不允许这个用户这样做%1").arg(said);
    if (sqlState == "53100")
        return QStringLiteral("数据库服务器的磁盘已满，不能保存修改%1").arg(said);
    if (sqlState == "53300")
        return QStringLiteral("数据库服务器的连接已满，请稍后再试%1").arg(said);
    // Any other code, such as a broken constraint, keeps the server's own message.
    return message;
}

QString serverMessage(const QString &text)
{
    // "ERROR:  message\nDETAIL: ...\n(SQLSTATE)": the message alone, as a file's engine words it.
    // Qt's driver puts its own words first ("Unable to free statement: ERROR: ...").
    QString message = text.trimmed().section(QLatin1Char('\n'), 0, 0);
    // Looked for anywhere in the line, since a driver's words may come first: "Unable to free
    // statement: ERROR:  deadlock detected" gives "deadlock detected".
    for (const QLatin1String prefix : {QLatin1String("ERROR:"), QLatin1String("FATAL:"), QLatin1String("PANIC:")}) {
        if (const qsizetype at = message.indexOf(prefix); at >= 0)
            return message.mid(at + prefix.size()).trimmed();
    }
    return message.isEmpty() ? text.trimmed() : message;
}

QString pgFailureOf(pg_conn *connection, const pg_result *result)
{
    QString message = serverMessage(QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection)));
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    // A failure without a SQLSTATE is libpq's own: the connection broke.
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    // The holders are asked for on 55P03 alone, a lock not available, because asking opens another
    // connection.
    return describePgFailure(state, message, state == "55P03" ? lockHoldersOf(connection) : QString(), !isReadOnly(connection));
}

namespace {

// The connections that only read: a broken one has lost no change.
struct Readers
{
    std::mutex mutex;
    // Bare addresses: one left here after its connection is closed could match a later connection
    // that is given the same address.
    std::set<const pg_conn *> connections;
};
Readers &readers()
{
    static Readers r;
    return r;
}

} // namespace

void markReadOnly(const pg_conn *connection, bool readOnly)
{
    Readers &r = readers();
    const std::lock_guard lock(r.mutex);
    if (readOnly)
        r.connections.insert(connection);
    else
        r.connections.erase(connection);
}

bool isReadOnly(const pg_conn *connection)
{
    Readers &r = readers();
    const std::lock_guard lock(r.mutex);
    return r.connections.count(connection) > 0;
}

QString lockHoldersOf(pg_conn *connection)
{
    // Asked on a connection of its own: the waiting one's transaction has
    // failed, and only its owner may end it.
    PQconninfoOption *options = PQconninfo(connection);
    if (!options)
        return {};
    // Two parallel lists, each closed by a null pointer as libpq requires. Options without a value
    // are left out, so libpq applies its defaults to them.
    std::vector<const char *> keywords, values;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (o->val && *o->val) {
            keywords.push_back(o->keyword);
            values.push_back(o->val);
        }
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The lists point into options, which may therefore be freed only after this call. The 0 keeps
    // a database name from being read as a whole connection string.
    pg_conn *side = PQconnectdbParams(keywords.data(), values.data(), 0);
    PQconninfoFree(options);
    QString holders;
    if (PQstatus(side) == CONNECTION_OK) {
        // Locks that stop the program's readers or writers, on the
        // database's own tables, held by other sessions.
        PgParams waiting;
        // The waiting session's own process, not the side connection's, so that its own locks are
        // not reported as the obstacle.
        waiting.add(qint64(PQbackendPID(connection)));
        PgResult r(PQexecParams(side,
                                "SELECT string_agg(DISTINCT format('登录角色“%s”锁住了表 %s', a.usename, c.relname), '；') "
                                "FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid JOIN pg_class c ON c.oid = l.relation "
                                "WHERE l.locktype = 'relation' AND l.granted AND l.pid <> $1::int AND c.relpersistence <> 't' "
                                "AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                                "AND l.mode IN ('ShareLock', 'ShareRowExclusiveLock', 'ExclusiveLock', 'AccessExclusiveLock')",
                                1, nullptr, waiting.pointers().data(), nullptr, nullptr, 0));
        // string_agg gives one row even when no lock matches. Its NULL then reads as an empty
        // string, and the caller falls back to the wording without names.
        if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1)
            holders = QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
    }
    // Needed after a failed attempt as well, since libpq allocates the connection object even
    // then.
    PQfinish(side);
    return holders;
}

PgResult pgRun(pg_conn *connection, const QByteArray &sql, const PgParams &params)
{
    const std::vector<const char *> values = params.pointers();
    PgResult result(PQexecParams(connection, sql.constData(), params.count(), nullptr, values.data(), nullptr, nullptr, 0));
    // libpq returns no result at all when it could not send or ran out of memory; that is handled
    // as a fatal error.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw Error(pgFailureOf(connection, result.get()));
    return result;
}

PgResult pgRun(pg_conn *connection, const QString &sql, const PgParams &params)
{
    return pgRun(connection, sql.toUtf8(), params);
}

PgPipeline::PgPipeline(pg_conn *connection) : m_connection(connection)
{
    if (!PQenterPipelineMode(m_connection))
        throw Error(pgFailureOf(m_connection, nullptr));
}

// Drains what is left, because libpq refuses to leave pipeline mode while results are pending.
// Leaving it makes the connection usable for pgRun again.
PgPipeline::~PgPipeline()
{
    // What is still queued ends at the sync; nothing of it is wanted now.
    if (PQpipelineSync(m_connection)) {
        // Normally results and nulls alternate until the sync: result, null, result, null, sync.
        // One null is thus just a statement's end, and any result starts the count again.
        int ends = 0; // statements' ends in a row
        while (PQstatus(m_connection) == CONNECTION_OK) {
            PgResult result(PQgetResult(m_connection));
            if (result) {
                ends = 0;
                if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC)
                    break;
                continue;
            }
            // Two ends in a row with nothing to wait for: nothing more is
            // coming (a connection that broke under the pipeline).
            if (++ends >= 2 && PQisBusy(m_connection) == 0)
                break;
        }
    }
    PQexitPipelineMode(m_connection);
}

void PgPipeline::send(const QByteArray &sql, const PgParams &params)
{
    const std::vector<const char *> values = params.pointers();
    // The flush request makes the server send its results without a sync, so next() can read them
    // while the pipeline stays open. PQflush returning 1 means some data is still unsent, which is
    // no failure.
    if (!PQsendQueryParams(m_connection, sql.constData(), params.count(), nullptr, values.data(), nullptr, nullptr, 0)
        || !PQsendFlushRequest(m_connection) || PQflush(m_connection) < 0)
        throw Error(pgFailureOf(m_connection, nullptr));
}

// Takes the result of the oldest statement not yet read, so calls pair with send() in order. On a
// failure it throws before reading the closing null, which the destructor then drains.
PgResult PgPipeline::next()
{
    PgResult result(PQgetResult(m_connection));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw Error(pgFailureOf(m_connection, result.get()));
    // Each statement's results end with a null one.
    PgResult end(PQgetResult(m_connection));
    return result;
}

} // namespace store
