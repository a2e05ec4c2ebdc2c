#include "database.h"

#include "error.h"
#include "schema.h"

#include <QAtomicInt>
#include <sqlite3.h>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

namespace store {

namespace {
QAtomicInt g_connectionCounter;
}

Database::Database(const QString &path, Mode mode)
    : m_path(path),
      m_connectionName(QStringLiteral("tavrisk-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1)))
{
    const QFileInfo info(path);
    const bool create = mode == Mode::Create;
    if (!create && !info.exists())
        throw Error(QStringLiteral("找不到数据库文件：%1").arg(QDir::toNativeSeparators(path)));
    if (!create && !info.isFile())
        throw Error(QStringLiteral("不是数据库文件：%1").arg(QDir::toNativeSeparators(path)));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(path);
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
        if (mode == Mode::ReadOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
        if (!db.open()) {
            const QString why = describe(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            throw Error(QStringLiteral("无法打开数据库文件 %1：%2").arg(QDir::toNativeSeparators(path), why));
        }
    }
    try {
        // Reading the schema is the first access to the file's contents: a
        // file that is not a database fails here, before anything is written.
        exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        if (mode != Mode::ReadOnly)
            useRollbackJournal();
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        exec(QStringLiteral("PRAGMA cache_size=-131072"));
    } catch (const Error &e) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw Error(QStringLiteral("无法打开数据库文件 %1：%2").arg(QDir::toNativeSeparators(path), e.message()));
    }
}

void Database::useRollbackJournal()
{
    QSqlQuery mode(connection());
    if (!mode.exec(QStringLiteral("PRAGMA journal_mode")) || !mode.next())
        throw Error(describe(mode.lastError()));
    if (mode.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0)
        return;
    mode.finish();
    // Leaving WAL needs the file to itself; while another program reads it,
    // the file stays in WAL, where writes are as safe.
    QSqlQuery change(connection());
    change.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

Database::~Database()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (m_inTransaction)
            db.rollback();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

sqlite3 *Database::handle() const
{
    const QVariant v = connection().driver()->handle();
    return *static_cast<sqlite3 *const *>(v.constData());
}

qint64 Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(handle());
}

QSqlQuery Database::prepare(const QString &sql) const
{
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Error(describe(query.lastError()));
    return query;
}

void Database::exec(QSqlQuery &query) const
{
    if (!query.exec())
        throw Error(describe(query.lastError()));
}

void Database::exec(const QString &sql) const
{
    QSqlQuery query(connection());
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw Error(describe(query.lastError()));
}

bool Database::isReadOnly() const
{
    return sqlite3_db_readonly(handle(), "main") == 1;
}

void Database::begin()
{
    // IMMEDIATE takes the write lock now, so a second instance waits here
    // (busy timeout) rather than failing half-way through a batch.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    m_inTransaction = true;
}

void Database::commit()
{
    exec(QStringLiteral("COMMIT"));
    m_inTransaction = false;
}

bool Database::transactionAlive()
{
    if (m_inTransaction && sqlite3_get_autocommit(handle())) {
        m_inTransaction = false;
        return false;
    }
    return m_inTransaction;
}

bool Database::isIntact() const
{
    QSqlQuery check(connection());
    return check.exec(QStringLiteral("PRAGMA quick_check")) && check.next()
           && check.value(0).toString() == QLatin1String("ok");
}

void Database::rollback() noexcept
{
    if (!m_inTransaction)
        return;
    QSqlQuery query(connection());
    query.exec(QStringLiteral("ROLLBACK"));
    m_inTransaction = false;
}

QString Database::describe(const QSqlError &error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return describeCode(error.nativeErrorCode().toInt(), text);
}

QString Database::describeCode(int code, const QString &text)
{
    if (code == 1032) // SQLITE_READONLY_DBMOVED
        return QStringLiteral("数据库文件已被移走或删除，不能保存修改（%1）").arg(text);
    switch (code & 0xff) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return QStringLiteral("数据库正被另一个程序使用，请稍后再试（%1）").arg(text);
    case 8: // SQLITE_READONLY
        return QStringLiteral("数据库文件是只读的，不能保存修改（%1）").arg(text);
    case 13: // SQLITE_FULL
        return QStringLiteral("磁盘已满，不能保存修改（%1）").arg(text);
    case 26: // SQLITE_NOTADB
        return QStringLiteral("文件不是数据库（%1）").arg(text);
    case 10: // SQLITE_IOERR
        return QStringLiteral("读写数据库文件出错（%1）").arg(text);
    case 11: // SQLITE_CORRUPT
        return QStringLiteral("数据库文件已损坏（%1）").arg(text);
    default:
        return text;
    }
}

} // namespace store
