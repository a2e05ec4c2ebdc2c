#include "pgconnection.h"

#include <QRegularExpression>

#include "pgcall.h"
#include "pgtable.h"
#include "store/base/error.h"
#include "store/base/location.h"
#include "store/base/schema.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>

#include <mutex>

namespace store {

namespace {

QAtomicInt g_connectionCounter;
PasswordPrompt g_passwordPrompt;

// The passwords typed in this run, by the server's address without one: a
// report that reads a district on several connections at once asks once.
// They stay in memory only, as the connections keep them anyway.
struct TypedPasswords
{
    std::mutex mutex;
    QHash<QString, QString> byPlace;
};
TypedPasswords g_typed;

std::optional<QString> typedPassword(const QString &place)
{
    const std::lock_guard lock(g_typed.mutex);
    if (const auto typed = g_typed.byPlace.constFind(place); typed != g_typed.byPlace.constEnd())
        return *typed;
    return std::nullopt;
}

// Whether the user can be asked here: on the program's main thread only.
bool mayAsk()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return g_passwordPrompt && (!application || QThread::currentThread() == application->thread());
}

// The write lock every writing transaction of the program takes first.
constexpr qint64 kWriteLock = 0x746176726973; // "tavris"

// Rows sent to COPY in text form, a buffer at a time.
class PgRowWriter final : public RowWriter
{
public:
    PgRowWriter(pg_conn *connection, const QString &table, const QStringList &columns)
        : m_connection(connection), m_columns(int(columns.size()))
    {
        QStringList names;
        for (const QString &c : columns)
            names << schema::quoted(c);
        m_copy = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(schema::quoted(table), names.join(QLatin1Char(','))).toUtf8();
    }
    ~PgRowWriter() override
    {
        if (m_started && !m_finished) {
            PQputCopyEnd(m_connection, "abandoned");
            while (PGresult *r = PQgetResult(m_connection))
                PQclear(r);
        }
    }

    void add(const QVariant *values) override
    {
        if (!m_started) {
            PgResult started(PQexec(m_connection, m_copy.constData()));
            if (PQresultStatus(started.get()) != PGRES_COPY_IN)
                throw Error(pgFailureOf(m_connection, started.get()));
            m_started = true;
        }
        for (int i = 0; i < m_columns; ++i) {
            if (i > 0)
                m_buffer += '\t';
            if (values[i].isNull()) {
                m_buffer += "\\N";
                continue;
            }
            for (const char c : pgText(values[i])) {
                switch (c) {
                case '\\': m_buffer += "\\\\"; break;
                case '\t': m_buffer += "\\t"; break;
                case '\n': m_buffer += "\\n"; break;
                case '\r': m_buffer += "\\r"; break;
                default: m_buffer += c; break;
                }
            }
        }
        m_buffer += '\n';
        if (m_buffer.size() > 256 * 1024)
            send();
    }

    void finish() override
    {
        if (!m_started || m_finished)
            return;
        send();
        m_finished = true;
        if (PQputCopyEnd(m_connection, nullptr) != 1)
            throw Error(pgFailureOf(m_connection, nullptr));
        PgResult result(PQgetResult(m_connection));
        while (PGresult *r = PQgetResult(m_connection))
            PQclear(r);
        if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            throw Error(pgFailureOf(m_connection, result.get()));
    }

private:
    void send()
    {
        if (!m_buffer.isEmpty() && PQputCopyData(m_connection, m_buffer.constData(), int(m_buffer.size())) != 1)
            throw Error(pgFailureOf(m_connection, nullptr));
        m_buffer.clear();
    }

    pg_conn *m_connection;
    int m_columns;
    QByteArray m_copy;
    QByteArray m_buffer;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace

void PgConnection::setPasswordPrompt(PasswordPrompt prompt)
{
    g_passwordPrompt = std::move(prompt);
}

PgConnection::PgConnection(const QString &uri, Mode mode)
    : m_connectionName(QStringLiteral("tavrisk-pg-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1))),
      m_readOnly(mode == Mode::ReadOnly)
{
    try {
        open(uri, std::nullopt);
    } catch (const Error &e) {
        if (!e.message().contains(QLatin1String("no password supplied")))
            throw;
        const QString place = displayLocation(uri);
        if (const std::optional<QString> typed = typedPassword(place)) {
            try {
                open(uri, typed);
                return;
            } catch (const Error &) {
                // Changed meanwhile: asked for again.
            }
        }
        if (!mayAsk())
            throw;
        const std::optional<QString> password = g_passwordPrompt(place);
        if (!password)
            throw Error(QStringLiteral("没有输入密码，没有连接数据库服务器 %1").arg(place));
        open(uri, password);
        const std::lock_guard lock(g_typed.mutex);
        g_typed.byPlace.insert(place, *password);
    }
}

void PgConnection::open(const QString &uri, const std::optional<QString> &password)
{
    const QString place = displayLocation(uri);
    char *parseError = nullptr;
    PQconninfoOption *options = PQconninfoParse(uri.toUtf8().constData(), &parseError);
    if (!options) {
        const QString why = parseError ? QString::fromUtf8(parseError).trimmed() : QString();
        PQfreemem(parseError);
        throw Error(QStringLiteral("数据库服务器的地址写得不对：%1（%2）").arg(place, why));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    QStringList extra;
    bool timeoutGiven = false;
    QString badOption, badPort;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QByteArray key(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == "host")
            db.setHostName(value);
        else if (key == "port") {
            bool number = false;
            const int port = value.toInt(&number);
            if (!number || port < 1 || port > 65535)
                badPort = value;
            db.setPort(port);
        }
        else if (key == "dbname")
            db.setDatabaseName(value);
        else if (key == "user")
            db.setUserName(value);
        else if (key == "password")
            db.setPassword(value);
        else if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('\'')) || value.contains(QLatin1Char('\\')))
            badOption = QString::fromUtf8(key);
        else {
            timeoutGiven = timeoutGiven || key == "connect_timeout";
            extra << QStringLiteral("%1='%2'").arg(QString::fromUtf8(key), value);
        }
    }
    PQconninfoFree(options);
    if (!badOption.isEmpty() || !badPort.isNull()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        if (!badPort.isNull())
            throw Error(QStringLiteral("数据库服务器的地址写得不对：端口“%1”不是 1 到 65535 之间的数（%2）").arg(badPort, place));
        throw Error(QStringLiteral("数据库服务器地址中 %1 的值不能含有 ; ' \\：%2").arg(badOption, place));
    }
    if (password)
        db.setPassword(*password);
    if (!timeoutGiven)
        extra << QStringLiteral("connect_timeout=%1").arg(kConnectTimeoutSeconds);
    db.setConnectOptions(extra.join(QLatin1Char(';')));
    if (!db.open()) {
        const QSqlError error = db.lastError();
        const QString why = (error.databaseText().isEmpty() ? error.text() : error.databaseText()).trimmed();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        if (why.contains(QLatin1String("password authentication failed")))
            throw Error(QStringLiteral("数据库服务器 %1 拒绝登录：用户名或密码不对（%2）").arg(place, why));
        throw Error(QStringLiteral("连不上数据库服务器 %1：%2").arg(place, why));
    }
    try {
        startSession();
    } catch (const Error &e) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw Error(QStringLiteral("连不上数据库服务器 %1：%2").arg(place, e.message()));
    }
}

void PgConnection::startSession() const
{
    pg_conn *conn = driverHandle();
    // The server's notices and warnings (a shutdown under way) are not the
    // user's: what failed comes as the failure's own message.
    PQsetNoticeProcessor(conn, [](void *, const char *) {}, nullptr);
    pgRun(conn, QByteArrayLiteral("SET client_encoding = 'UTF8'"));
    pgRun(conn, QStringLiteral("SET lock_timeout = %1").arg(kBusyTimeoutMs));
    // Doubles in their fewest exact digits: the same numbers as a file's.
    pgRun(conn, QByteArrayLiteral("SET extra_float_digits = 1"));
    // The server's notices ("... does not exist, skipping") are not the user's.
    pgRun(conn, QByteArrayLiteral("SET client_min_messages = warning"));
    if (m_readOnly)
        pgRun(conn, QByteArrayLiteral("SET default_transaction_read_only = on"));
    markReadOnly(conn, m_readOnly);
}

PgConnection::~PgConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            markReadOnly(driverHandle(), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase PgConnection::sql() const
{
    handle(); // connected again first, where the server dropped the connection
    return QSqlDatabase::database(m_connectionName, false);
}

pg_conn *PgConnection::driverHandle() const
{
    const QVariant v = QSqlDatabase::database(m_connectionName, false).driver()->handle();
    return *static_cast<pg_conn *const *>(v.constData());
}

pg_conn *PgConnection::handle() const
{
    pg_conn *conn = driverHandle();
    if (m_sentAhead != 0) {
        m_sentAhead = 0;
        while (PgResult dropped{PQgetResult(conn)}) {
        }
    }
    // A connection the server dropped (a restart, a cut network) is made
    // again before the next statement, where none of the program's
    // transactions was open on it: nothing of one can be lost. Inside one,
    // the failure stands until the program ends the transaction.
    if (m_inTransaction)
        return conn;
    // Reading what is there (never waiting) finds a connection the server
    // has closed since the last statement: its last words (a shutdown's
    // notice) first, then the end.
    for (int read = 0; read < 2 && PQtransactionStatus(conn) == PQTRANS_IDLE; ++read) {
        if (!PQconsumeInput(conn))
            break;
        PQisBusy(conn); // takes in what was read
    }
    if (PQstatus(conn) == CONNECTION_BAD) {
        PQreset(conn);
        if (PQstatus(conn) == CONNECTION_OK) {
            try {
                startSession();
            } catch (const Error &) {
                // Failed again: the next statement says so.
            }
        }
    }
    return conn;
}

quint64 PgConnection::sendAhead(const QByteArray &sql, const PgParams &params)
{
    pg_conn *conn = handle();
    const std::vector<const char *> values = params.pointers();
    if (!PQsendQueryParams(conn, sql.constData(), params.count(), nullptr, values.data(), nullptr, nullptr, 0))
        return 0; // asked for again when wanted, and failing then says why
    m_sentAhead = ++m_lastSent;
    return m_sentAhead;
}

PgResult PgConnection::takeAhead(quint64 number)
{
    if (number == 0 || number != m_sentAhead)
        return nullptr;
    m_sentAhead = 0;
    pg_conn *conn = driverHandle();
    PgResult result(PQgetResult(conn));
    // None where a statement of Qt's driver went first: libpq drops what
    // was waiting before it sends another.
    if (!result)
        return nullptr;
    while (PgResult rest{PQgetResult(conn)}) {
    }
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        throw Error(pgFailureOf(conn, result.get()));
    return result;
}

void PgConnection::begin()
{
    // A transaction the server ended in error is still open until rolled back.
    if (PQtransactionStatus(handle()) == PQTRANS_INERROR)
        pgRun(handle(), QByteArrayLiteral("ROLLBACK"));
    pgRun(handle(), QByteArrayLiteral("BEGIN"));
    m_inTransaction = true;
    if (m_readOnly)
        return;
    try {
        takeWriteLock();
    } catch (...) {
        rollback();
        throw;
    }
}

std::optional<qint64> PgConnection::ownKindergarten()
{
    if (!m_kindergarten) {
        const PgResult district = pgRun(handle(), QByteArrayLiteral("SELECT to_regprocedure('tavrisk_kindergarten()') IS NOT NULL"));
        m_kindergarten.emplace();
        if (PQgetvalue(district.get(), 0, 0)[0] == 't') {
            const PgResult own = pgRun(handle(), QByteArrayLiteral("SELECT coalesce(tavrisk_kindergarten(), 0)"));
            m_kindergarten->emplace(QByteArray(PQgetvalue(own.get(), 0, 0)).toLongLong());
        }
    }
    return *m_kindergarten;
}

void PgConnection::takeWriteLock()
{
    const std::optional<qint64> kindergarten = ownKindergarten();
    if (!kindergarten) {
        PgParams lock;
        lock.add(kWriteLock);
        pgRun(handle(), QByteArrayLiteral("SELECT pg_advisory_xact_lock($1::bigint)"), lock);
        return;
    }
    // In a district the writers lock rows of the table of kindergartens,
    // which row-level security lets only them lock: a kindergarten's
    // writers its own row (they wait for each other only), the district's
    // owner and office, writing for all, every row.
    if (*kindergarten == 0) {
        pgRun(handle(), QByteArrayLiteral("SELECT 1 FROM kindergartens ORDER BY id FOR NO KEY UPDATE"));
        return;
    }
    PgParams own;
    own.add(*kindergarten);
    pgRun(handle(), QByteArrayLiteral("SELECT 1 FROM kindergartens WHERE id = $1::bigint FOR NO KEY UPDATE"), own);
}

void PgConnection::readOneMoment()
{
    // The snapshot lasts until the connection closes; nothing is written in it.
    pgRun(handle(), QByteArrayLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    m_inTransaction = true;
}

QString PgConnection::shareMoment()
{
    // The snapshot the connection's reads see, exported (the first read
    // fixes it in a repeatable-read transaction).
    const PgResult snapshot = pgRun(handle(), QByteArrayLiteral("SELECT pg_export_snapshot()"));
    return QString::fromLatin1(PQgetvalue(snapshot.get(), 0, 0));
}

void PgConnection::readAtMoment(const QString &moment)
{
    if (moment.isEmpty()) {
        readOneMoment();
        return;
    }
    // A snapshot's name is the server's ("00000003-0000001B-1"); SET
    // TRANSACTION SNAPSHOT takes it as a literal only.
    static const QRegularExpression name(QStringLiteral("^[0-9A-F-]{1,64}$"));
    if (!name.match(moment).hasMatch())
        throw Error(QStringLiteral("不是数据库服务器的快照名：%1").arg(moment));
    readOneMoment();
    pgRun(handle(), QStringLiteral("SET TRANSACTION SNAPSHOT '%1'").arg(moment));
}

void PgConnection::commit()
{
    PgResult result(PQexec(handle(), "COMMIT"));
    m_inTransaction = false;
    // COMMIT of a transaction that failed answers ROLLBACK: nothing was written.
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw Error(pgFailureOf(handle(), result.get()));
    if (QByteArray(PQcmdStatus(result.get())) == "ROLLBACK")
        throw Error(QStringLiteral("数据库服务器撤销了这次修改，没有保存"));
}

void PgConnection::rollback() noexcept
{
    m_inTransaction = false;
    if (PQtransactionStatus(handle()) != PQTRANS_IDLE)
        PQclear(PQexec(handle(), "ROLLBACK"));
}

bool PgConnection::transactionOpen() const
{
    return PQtransactionStatus(handle()) == PQTRANS_INTRANS;
}

bool PgConnection::isIntact() const
{
    return PQstatus(handle()) == CONNECTION_OK;
}

qint64 PgConnection::lastInsertId() const
{
    return m_lastInsertId;
}

bool PgConnection::hasTable(const QString &name) const
{
    PgParams p;
    p.add(schema::quoted(name));
    const PgResult r = pgRun(handle(), QByteArrayLiteral("SELECT to_regclass($1) IS NOT NULL"), p);
    return PQgetvalue(r.get(), 0, 0)[0] == 't';
}

QStringList PgConnection::columnsOf(const QString &table) const
{
    // A district's kindergarten column is the server's, never the program's.
    PgParams p;
    p.add(schema::quoted(table));
    p.add(m_hidden);
    const PgResult r = pgRun(handle(),
                             QByteArrayLiteral("SELECT attname FROM pg_attribute WHERE attrelid = to_regclass($1) "
                                               "AND attnum > 0 AND NOT attisdropped AND attname <> $2 ORDER BY attnum"),
                             p);
    QStringList columns;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        columns << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
    return columns;
}

std::unique_ptr<TableAccess> PgConnection::openTable(const QString &name)
{
    return std::make_unique<PgTable>(*this, name);
}

std::unique_ptr<RowWriter> PgConnection::rowWriter(const QString &table, const QStringList &columns)
{
    return std::make_unique<PgRowWriter>(handle(), table, columns);
}

QStringList PgConnection::hiddenKeyColumns(const QString &table) const
{
    // In a district a kindergarten's own key (its report heading) is unique
    // per kindergarten: the server fills in which.
    return hasHiddenColumn(table) ? QStringList{schema::kKindergartenColumn} : QStringList();
}

bool PgConnection::hasHiddenColumn(const QString &table) const
{
    PgParams p;
    p.add(schema::quoted(table));
    p.add(m_hidden);
    const PgResult r = pgRun(handle(), QByteArrayLiteral("SELECT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass($1) "
                                                         "AND attname = $2 AND NOT attisdropped)"), p);
    return PQgetvalue(r.get(), 0, 0)[0] == 't';
}

QString PgConnection::insertionOrder() const
{
    // Rows the program adds are never moved by its own updates of them.
    return QStringLiteral("ctid");
}

ColumnTypes PgConnection::columnTypes() const
{
    return {QStringLiteral("bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"), QStringLiteral("bigint"),
            QStringLiteral("double precision"), QStringLiteral("text")};
}

QByteArray PgConnection::sequenceOf(const QString &table)
{
    if (const auto it = m_sequences.constFind(table); it != m_sequences.constEnd())
        return *it;
    PgParams p;
    p.add(schema::quoted(table));
    const PgResult r = pgRun(handle(),
                             QByteArrayLiteral("SELECT pg_get_serial_sequence($1, a.attname) FROM pg_attribute a "
                                               "WHERE a.attrelid = to_regclass($1) AND a.attidentity <> '' LIMIT 1"),
                             p);
    const QByteArray sequence = PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0) ? QByteArray(PQgetvalue(r.get(), 0, 0)) : QByteArray();
    m_sequences.insert(table, sequence);
    return sequence;
}

std::optional<qint64> PgConnection::takeRowId(const QString &table)
{
    const std::optional<QList<qint64>> ids = takeRowIds(table, 1);
    return ids ? std::optional<qint64>(ids->first()) : std::nullopt;
}

std::optional<QList<qint64>> PgConnection::takeRowIds(const QString &table, qint64 count)
{
    const QByteArray sequence = sequenceOf(table);
    if (sequence.isEmpty() || count < 1)
        return std::nullopt;
    // A district's kindergarten has its children's numbers handed to it by
    // the district, which notes them as its own.
    const std::optional<qint64> kindergarten = ownKindergarten();
    const bool handed = kindergarten && *kindergarten != 0 && table == schema::kChildren;
    QList<qint64> ids;
    ids.reserve(count);
    while (ids.size() < count) {
        PgParams p;
        if (!handed)
            p.add(QVariant(QString::fromUtf8(sequence)));
        p.add(std::min<qint64>(count - ids.size(), schema::kChildNumbersPerCall));
        const PgResult r = pgRun(handle(),
                                 handed ? QByteArrayLiteral("SELECT tavrisk_take_child_ids($1::integer)")
                                        : QByteArrayLiteral("SELECT nextval($1::regclass) FROM generate_series(1, $2::bigint)"),
                                 p);
        for (int i = 0; i < PQntuples(r.get()); ++i)
            ids << QByteArray(PQgetvalue(r.get(), i, 0)).toLongLong();
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void PgConnection::rowIdsUsedUpTo(const QString &table, qint64 id)
{
    const QByteArray sequence = sequenceOf(table);
    if (sequence.isEmpty())
        return;
    PgParams p;
    p.add(QVariant(QString::fromUtf8(sequence)));
    p.add(id);
    // Only ever moved forward, by whoever may set it. A district's
    // kindergarten never needs to: its numbers all come from the counter.
    const PgResult behind = pgRun(handle(),
                                  QByteArrayLiteral("SELECT 1 FROM pg_sequences "
                                                    "WHERE format('%I.%I', schemaname, sequencename)::regclass = $1::regclass "
                                                    "AND coalesce(last_value, 0) < $2::bigint AND has_sequence_privilege($1::regclass, 'UPDATE')"),
                                  p);
    if (PQntuples(behind.get()) > 0)
        pgRun(handle(), QByteArrayLiteral("SELECT setval($1::regclass, $2::bigint)"), p);
}

QString PgConnection::describe(const QSqlError &error) const
{
    const QString text = serverMessage(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    if (PQstatus(handle()) != CONNECTION_OK)
        return describePgFailure(QByteArray(), text, {}, !m_readOnly);
    const QByteArray state = error.nativeErrorCode().toLatin1();
    return describePgFailure(state, text, state == "55P03" ? lockHoldersOf(handle()) : QString(), !m_readOnly);
}

} // namespace store
