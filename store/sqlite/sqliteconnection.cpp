#include "sqliteconnection.h"

#include "sqlitetable.h"
#include "statement.h"
#include "store/base/error.h"
#include "store/base/schema.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QScopeGuard>
#include <QSqlQuery>

#include <sqlite3.h>

#include <mutex>

namespace store {

namespace {

QAtomicInt g_connectionCounter;

// SQLite keeps a count of the memory it holds under one lock for the whole
// process, which the program never asks for: files read on several threads
// at once would wait on each other for it. Set before the library's first
// use, that is before the first connection opens.
void leaveOutMemoryCount()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// Rows bound straight to one prepared INSERT.
class SqliteRowWriter final : public RowWriter
{
public:
    SqliteRowWriter(sqlite3 *db, const QString &table, const QStringList &columns)
        : m_columns(int(columns.size())), m_insert(db, [&] {
              QStringList names, marks;
              for (const QString &c : columns) {
                  names << schema::quoted(c);
                  marks << QStringLiteral("?");
              }
              return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(schema::quoted(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
          }())
    {
    }

    void add(const QVariant *values) override
    {
        for (int i = 0; i < m_columns; ++i)
            m_insert.bind(i, values[i]);
        m_insert.run();
        m_insert.reset();
    }

private:
    int m_columns;
    Statement m_insert;
};

} // namespace

SqliteConnection::SqliteConnection(const QString &path, Mode mode)
    : m_connectionName(QStringLiteral("tavrisk-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1)))
{
    leaveOutMemoryCount();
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
        // Browsing a district's children (sorts, scrolling back) rereads
        // pages: a large cache keeps them.
        exec(QStringLiteral("PRAGMA cache_size=-131072"));
    } catch (const Error &e) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw Error(QStringLiteral("无法打开数据库文件 %1：%2").arg(QDir::toNativeSeparators(path), e.message()));
    }
}

void SqliteConnection::useRollbackJournal()
{
    QSqlQuery mode(sql());
    if (!mode.exec(QStringLiteral("PRAGMA journal_mode")) || !mode.next())
        throw Error(describe(mode.lastError()));
    if (mode.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0)
        return;
    mode.finish();
    // Leaving WAL needs the file to itself; while another program reads it,
    // the file stays in WAL, where writes are as safe.
    QSqlQuery change(sql());
    change.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
}

SqliteConnection::~SqliteConnection()
{
    m_hasTable.reset();
    m_tableInfo.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (m_inTransaction)
            db.rollback();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase SqliteConnection::sql() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

sqlite3 *SqliteConnection::handle() const
{
    const QVariant v = sql().driver()->handle();
    return *static_cast<sqlite3 *const *>(v.constData());
}

void SqliteConnection::exec(const QString &text) const
{
    QSqlQuery query(sql());
    query.setForwardOnly(true);
    if (!query.exec(text))
        throw Error(describe(query.lastError()));
}

qint64 SqliteConnection::lastInsertId() const
{
    return sqlite3_last_insert_rowid(handle());
}

void SqliteConnection::expectOnePass()
{
    // Each page is read once; the system's file cache holds it anyway.
    exec(QStringLiteral("PRAGMA cache_size=-2048"));
}

void SqliteConnection::readOneMoment()
{
    // The file's read lock, taken at the first read, is held to the end:
    // one lock for all the reads instead of one each.
    exec(QStringLiteral("BEGIN DEFERRED"));
}

bool SqliteConnection::isReadOnly() const
{
    return sqlite3_db_readonly(handle(), "main") == 1;
}

void SqliteConnection::begin()
{
    // IMMEDIATE takes the write lock now, so a second instance waits here
    // (busy timeout) rather than failing half-way through a batch.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    m_inTransaction = true;
}

void SqliteConnection::commit()
{
    exec(QStringLiteral("COMMIT"));
    m_inTransaction = false;
}

void SqliteConnection::rollback() noexcept
{
    QSqlQuery query(sql());
    query.exec(QStringLiteral("ROLLBACK"));
    m_inTransaction = false;
}

bool SqliteConnection::transactionOpen() const
{
    return !sqlite3_get_autocommit(handle());
}

bool SqliteConnection::isIntact() const
{
    QSqlQuery check(sql());
    return check.exec(QStringLiteral("PRAGMA quick_check")) && check.next()
           && check.value(0).toString() == QLatin1String("ok");
}

bool SqliteConnection::hasTable(const QString &name) const
{
    if (!m_hasTable)
        m_hasTable = std::make_unique<Statement>(handle(), QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    const auto done = qScopeGuard([this] { m_hasTable->reset(); });
    m_hasTable->bind(0, name);
    return m_hasTable->step();
}

QList<SqliteConnection::Column> SqliteConnection::tableInfo(const QString &table) const
{
    if (!m_tableInfo)
        m_tableInfo = std::make_unique<Statement>(handle(), QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"));
    const auto done = qScopeGuard([this] { m_tableInfo->reset(); });
    m_tableInfo->bind(0, table);
    QList<Column> columns;
    while (m_tableInfo->step())
        columns.append({QString::fromUtf8(m_tableInfo->utf8(0)), QString::fromUtf8(m_tableInfo->utf8(1)), m_tableInfo->int64(2) > 0});
    return columns;
}

QStringList SqliteConnection::columnsOf(const QString &table) const
{
    QStringList columns;
    for (const Column &column : tableInfo(table))
        columns << column.name;
    return columns;
}

RowPage SqliteConnection::selectRows(const QString &sql, const QVariantList &values)
{
    Statement query(handle(), sql);
    for (int i = 0; i < values.size(); ++i)
        query.bind(i, values.at(i));
    const int columns = query.columnCount();
    RowPage rows(columns, 0, ~quint64(0));
    while (query.step()) {
        const int slot = rows.addSlot();
        for (int c = 0; c < columns; ++c)
            query.copyTo(c, rows, slot, c);
    }
    return rows;
}

std::unique_ptr<TableAccess> SqliteConnection::openTable(const QString &name)
{
    return std::make_unique<SqliteTable>(*this, name);
}

std::unique_ptr<RowWriter> SqliteConnection::rowWriter(const QString &table, const QStringList &columns)
{
    return std::make_unique<SqliteRowWriter>(handle(), table, columns);
}

QString SqliteConnection::insertionOrder() const
{
    return QStringLiteral("rowid");
}

ColumnTypes SqliteConnection::columnTypes() const
{
    return {QStringLiteral("INTEGER PRIMARY KEY"), QStringLiteral("INTEGER"), QStringLiteral("REAL"), QStringLiteral("TEXT")};
}

QString SqliteConnection::describe(const QSqlError &error) const
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return describeCode(error.nativeErrorCode().toInt(), text);
}

QString SqliteConnection::describeCode(int code, const QString &text)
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
