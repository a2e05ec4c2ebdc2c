#include "sqlitetable.h"

#include "sqliteconnection.h"
#include "store/base/error.h"
#include "store/base/schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

#include <QScopeGuard>

#include <algorithm>
#include <deque>

namespace store {

namespace {

constexpr int kMaskColumns = 64;

bool inMask(quint64 mask, int column)
{
    return column >= kMaskColumns || (mask >> column) & 1;
}

} // namespace

SqliteTable::SqliteTable(SqliteConnection &db, const QString &name) : m_db(db), m_name(name), m_quotedName(schema::quoted(name))
{
    int rowidColumn = -1;
    int primaryKeys = 0;
    for (const SqliteConnection::Column &column : m_db.tableInfo(name)) {
        const QString type = column.type.toUpper();
        const bool isInteger = type.contains(QLatin1String("INT"));
        if (column.primaryKey) {
            ++primaryKeys;
            if (type == QLatin1String("INTEGER"))
                rowidColumn = int(m_columns.size());
        }
        m_columnIndex.insert(column.name, int(m_columns.size()));
        m_columns << column.name;
        m_integer << isInteger;
        m_numeric << (isInteger || type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
                      || type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("NUM")));
    }
    if (m_columns.isEmpty())
        throw Error(QStringLiteral("no such table: %1").arg(name));
    m_rowidColumn = primaryKeys == 1 ? rowidColumn : -1;
}

int SqliteTable::columnIndex(const QString &name) const
{
    return findColumn(m_columnIndex, m_columns, name);
}

Statement &SqliteTable::statement(Kind kind, quint64 mask, const std::function<QString()> &sql)
{
    const bool read = kind == Kind::PageByIds || kind == Kind::PageByRange || kind == Kind::PageAfter;
    if (!read && columnCount() > kMaskColumns) {
        m_uncached.emplace(m_db.handle(), sql());
        return *m_uncached;
    }
    auto it = m_statements.find(Key{kind, mask});
    if (it == m_statements.end())
        it = m_statements.emplace(Key{kind, mask}, Statement(m_db.handle(), sql())).first;
    return it->second;
}

quint64 SqliteTable::maskOf(const QVector<bool> &changed) const
{
    quint64 mask = 0;
    for (int i = 0; i < std::min(int(changed.size()), kMaskColumns); ++i) {
        if (changed.at(i))
            mask |= quint64(1) << i;
    }
    return mask;
}

// "a = ?, b = ?" for the changed columns (by the list where there is one, for
// tables of more than 64 columns).
QString SqliteTable::assignments(quint64 mask, const QVector<bool> *changed) const
{
    QStringList sets;
    for (int i = 0; i < columnCount(); ++i) {
        if (changed ? changed->at(i) : inMask(mask, i))
            sets << schema::quoted(m_columns.at(i)) + QStringLiteral(" = ?");
    }
    return sets.join(QStringLiteral(", "));
}

QString SqliteTable::whereText(const QList<ColumnCondition> &conditions) const
{
    QStringList parts;
    for (const ColumnCondition &c : conditions)
        parts << schema::quoted(m_columns.at(c.column)) + (c.notEqual ? QStringLiteral(" IS NOT ?") : QStringLiteral(" = ?"));
    return parts.join(QStringLiteral(" AND "));
}

std::vector<qint64> SqliteTable::rowIds(const QList<ColumnCondition> &conditions, const SortOrder &order)
{
    QString sql = QStringLiteral("SELECT rowid%1 FROM %2")
                      .arg(order.column >= 0 ? QStringLiteral(", ") + schema::quoted(m_columns.at(order.column)) : QString(), m_quotedName);
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + whereText(conditions);
    sql += QStringLiteral(" ORDER BY rowid");
    Statement query(m_db.handle(), sql);
    for (int i = 0; i < conditions.size(); ++i)
        query.bind(i, conditions.at(i).value);
    // The filter is SQLite's; the order, with its rules for classes, birth
    // months and pinyin, is ranked over the distinct values (see sortRows).
    if (order.column >= 0)
        return sortRows(sortSource(query), order);
    std::vector<qint64> ids;
    while (query.step())
        ids.push_back(query.int64(0));
    return ids;
}

QString SqliteTable::selectColumns(quint64 wanted) const
{
    QStringList columns{QStringLiteral("rowid")};
    for (int c = 0; c < columnCount(); ++c) {
        if (inMask(wanted, c))
            columns << schema::quoted(m_columns.at(c));
    }
    return QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1Char(',')), m_quotedName);
}

// The statement's current row into slot: the loaded columns in order, from
// statement column 1 on (0 is the rowid).
void SqliteTable::loadRow(RowPage &page, int slot, const Statement &row) const
{
    int from = 1;
    for (int c = 0; c < columnCount(); ++c) {
        if (!page.has(c))
            continue;
        row.copyTo(from++, page, slot, c);
    }
}

RowPage SqliteTable::readNext(qint64 after, qint64 last, const QList<ColumnCondition> &conditions, size_t count, quint64 wanted,
                              std::vector<qint64> &ids)
{
    // The statement of a walk without conditions is kept; one with them is
    // prepared for each page (a small cost beside reading 256 rows).
    std::optional<Statement> uncached;
    const auto sql = [&] {
        QString where = QStringLiteral("rowid > ? AND rowid <= ?");
        if (!conditions.isEmpty())
            where += QStringLiteral(" AND ") + whereText(conditions);
        return selectColumns(wanted) + QStringLiteral(" WHERE ") + where + QStringLiteral(" ORDER BY rowid LIMIT ?");
    };
    Statement *query = nullptr;
    if (conditions.isEmpty()) {
        query = &statement(Kind::PageAfter, wanted, sql);
    } else {
        uncached.emplace(m_db.handle(), sql());
        query = &*uncached;
    }
    query->bind(0, after);
    query->bind(1, last);
    for (int i = 0; i < conditions.size(); ++i)
        query->bind(i + 2, conditions.at(i).value);
    query->bind(int(conditions.size()) + 2, qint64(count));
    const auto done = qScopeGuard([query] { query->reset(); });
    RowPage rows(columnCount(), 0, wanted);
    while (query->step()) {
        ids.push_back(query->int64(0));
        loadRow(rows, rows.addSlot(), *query);
    }
    return rows;
}

RowPage SqliteTable::readPage(const std::vector<qint64> &ids, size_t first, size_t count, quint64 wanted)
{
    // The rows come back in id order; places says which slot each one fills.
    std::vector<std::pair<qint64, int>> places;
    places.reserve(count);
    for (size_t i = 0; i < count; ++i)
        places.emplace_back(ids[first + i], int(i));
    std::sort(places.begin(), places.end());

    const auto select = [&](const QString &where) {
        return [this, wanted, where] { return selectColumns(wanted) + QStringLiteral(" WHERE ") + where; };
    };
    // Rows close together (the table's own order, a filter on a large class)
    // are read as one range; scattered ones (a sort) by their ids.
    const qint64 low = places.front().first, high = places.back().first;
    Statement *query = nullptr;
    if (high - low < 4 * qint64(places.size())) {
        query = &statement(Kind::PageByRange, wanted, select(QStringLiteral("rowid BETWEEN ? AND ?")));
        query->bind(0, low);
        query->bind(1, high);
    } else {
        const QString marks = QStringLiteral("?") + QStringLiteral(",?").repeated(kPageRows - 1);
        query = &statement(Kind::PageByIds, wanted, select(QStringLiteral("rowid IN (%1)").arg(marks)));
        for (int i = 0; i < kPageRows; ++i)
            query->bind(i, places[size_t(i) < places.size() ? size_t(i) : 0].first);
    }
    const auto done = qScopeGuard([query] { query->reset(); });
    RowPage rows(columnCount(), int(count), wanted);
    auto at = places.begin();
    while (query->step()) {
        const qint64 id = query->int64(0);
        while (at != places.end() && at->first < id)
            ++at;
        if (at != places.end() && at->first == id)
            loadRow(rows, at->second, *query);
    }
    return rows;
}

qint64 SqliteTable::insert(const Row &values, const QVector<bool> &changed)
{
    const quint64 mask = maskOf(changed);
    Statement &query = statement(Kind::Insert, mask, [&] {
        QStringList names, marks;
        for (int i = 0; i < columnCount(); ++i) {
            if (changed.at(i)) {
                names << schema::quoted(m_columns.at(i));
                marks << QStringLiteral("?");
            }
        }
        return names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_quotedName)
                               : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(m_quotedName, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    });
    int bound = 0;
    for (int i = 0; i < columnCount(); ++i) {
        if (changed.at(i))
            query.bind(bound++, values.at(i));
    }
    const auto done = qScopeGuard([&query] { query.reset(); });
    query.run();
    return sqlite3_last_insert_rowid(m_db.handle());
}

void SqliteTable::runUpdate(Statement &query, qint64 id, const QVariant *values, int count)
{
    for (int i = 0; i < count; ++i)
        query.bind(i, values[i]);
    query.bind(count, id);
    const auto done = qScopeGuard([&query] { query.reset(); });
    query.run();
    if (query.changes() != 1)
        throw Error(missingRowsMessage(QStringLiteral("编号 %1").arg(id)));
}

void SqliteTable::update(qint64 id, const Row &values, const QVector<bool> &changed)
{
    const quint64 mask = maskOf(changed);
    Statement &query = statement(Kind::Update, mask, [&] {
        return QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(m_quotedName, assignments(mask, &changed));
    });
    QVariantList bound;
    for (int i = 0; i < columnCount(); ++i) {
        if (changed.at(i))
            bound << values.at(i);
    }
    runUpdate(query, id, bound.constData(), int(bound.size()));
}

bool SqliteTable::updateIfUnchanged(qint64 id, const Row &values, const QVector<bool> &changed, const QVector<bool> &checked,
                                    const Row &read)
{
    QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(m_quotedName, assignments(0, &changed));
    for (int i = 0; i < columnCount(); ++i) {
        if (checked.at(i))
            sql += QStringLiteral(" AND %1 IS ?").arg(schema::quoted(m_columns.at(i)));
    }
    Statement query(m_db.handle(), sql);
    int bound = 0;
    for (int i = 0; i < columnCount(); ++i) {
        if (changed.at(i))
            query.bind(bound++, values.at(i));
    }
    query.bind(bound++, id);
    for (int i = 0; i < columnCount(); ++i) {
        if (checked.at(i))
            query.bind(bound++, read.at(i));
    }
    query.run();
    return query.changes() == 1;
}

void SqliteTable::queueUpdate(qint64 id, const Row &values, const QVector<bool> &changed)
{
    if (columnCount() > kMaskColumns) {
        update(id, values, changed);
        return;
    }
    const quint64 mask = maskOf(changed);
    if (m_queuedRows > 0 && mask != m_queuedMask)
        flush();
    m_queuedMask = mask;
    m_queued << id;
    for (int i = 0; i < columnCount(); ++i) {
        if (changed.at(i))
            m_queued << values.at(i);
    }
    if (++m_queuedRows == kGroupRows)
        flush();
}

void SqliteTable::flush()
{
    if (m_queuedRows == 0)
        return;
    const auto emptied = qScopeGuard([this] {
        m_queuedRows = 0;
        m_queued.resize(0);
    });
    const int width = std::popcount(m_queuedMask);
    const auto build = [&](int rows) {
        return [this, rows, width] {
            QStringList names, sets;
            for (int i = 0; i < columnCount(); ++i) {
                if (inMask(m_queuedMask, i)) {
                    names << QStringLiteral("c%1").arg(i);
                    sets << QStringLiteral("%1 = v.c%2").arg(schema::quoted(m_columns.at(i))).arg(i);
                }
            }
            const QString tuple = QLatin1Char('(') + QStringLiteral("?,").repeated(width) + QStringLiteral("?)");
            return QStringLiteral("WITH v(id, %1) AS (VALUES %2) UPDATE %3 SET %4 FROM v WHERE %3.rowid = v.id")
                .arg(names.join(QLatin1Char(',')), (tuple + QLatin1Char(',')).repeated(rows - 1) + tuple, m_quotedName,
                     sets.join(QStringLiteral(", ")));
        };
    };
    try {
        std::optional<Statement> partial;
        Statement *query = nullptr;
        if (m_queuedRows == kGroupRows) {
            query = &statement(Kind::GroupUpdate, m_queuedMask, build(kGroupRows));
        } else {
            partial.emplace(m_db.handle(), build(m_queuedRows)());
            query = &*partial;
        }
        for (int i = 0; i < m_queued.size(); ++i)
            query->bind(i, m_queued.at(i));
        const auto done = qScopeGuard([query] { query->reset(); });
        query->run();
        if (query->changes() != m_queuedRows)
            throw Error(missingRowsMessage(QStringLiteral("%1 行").arg(m_queuedRows)));
    } catch (const Error &) {
        // A failure that ended the transaction (a full disk) leaves nothing to write.
        if (!m_db.transactionOpen())
            throw;
        writeOneByOne();
        throw;
    }
}

// After a group failed as a whole: its rows one at a time, up to the refused one.
void SqliteTable::writeOneByOne()
{
    Statement &query = statement(Kind::Update, m_queuedMask, [this] {
        return QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(m_quotedName, assignments(m_queuedMask, nullptr));
    });
    const int width = std::popcount(m_queuedMask) + 1;
    for (int r = 0; r < m_queuedRows; ++r) {
        const qint64 id = m_queued.at(r * width).toLongLong();
        try {
            runUpdate(query, id, m_queued.constData() + r * width + 1, width - 1);
        } catch (const Error &e) {
            throw Error(QStringLiteral("%1（编号 %2 的记录没有保存）").arg(e.message()).arg(id));
        }
    }
}

void SqliteTable::dropQueued()
{
    m_queuedRows = 0;
    m_queued.resize(0);
}

void SqliteTable::remove(qint64 id)
{
    Statement &query = statement(Kind::Delete, 0, [this] { return QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(m_quotedName); });
    query.bind(0, id);
    const auto done = qScopeGuard([&query] { query.reset(); });
    query.run();
}

namespace {

// The rewrite of a row, computed at the first of its columns and handed out
// column by column: SQLite asks once per written column.
struct Rewrite
{
    Rewrite(const TableAccess::RowRewrite &f, qsizetype read, qsizetype written)
        : compute(f), readCount(int(read)), in(read), out(written)
    {
    }
    const TableAccess::RowRewrite &compute;
    int readCount;
    qint64 row = 0;
    bool computed = false;
    QVector<QVariant> in, out;
    std::exception_ptr failure;

    // The UTF-8 of a text handed out, kept while the pass runs: a run writes
    // a handful of different grades a million times.
    const QByteArray &utf8(const QString &text)
    {
        for (const auto &[known, bytes] : texts) {
            if (known == text)
                return bytes;
        }
        if (texts.size() >= 64)
            texts.erase(texts.begin());
        texts.emplace_back(text, text.toUtf8());
        return texts.back().second;
    }
    std::deque<std::pair<QString, QByteArray>> texts;
};

QVariant valueOf(sqlite3_value *value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_value_int64(value)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(value));
    case SQLITE_NULL:
        return QVariant();
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)), sqlite3_value_bytes(value)));
    }
}

// rewrite(column, rowid, read values ...): the new value of written column.
void rewriteColumn(sqlite3_context *context, int count, sqlite3_value **arguments)
{
    auto *r = static_cast<Rewrite *>(sqlite3_user_data(context));
    const int column = sqlite3_value_int(arguments[0]);
    const qint64 row = sqlite3_value_int64(arguments[1]);
    if (!r->computed || row != r->row) {
        r->row = row;
        r->computed = true;
        for (int i = 0; i < r->readCount && i + 2 < count; ++i)
            r->in[i] = valueOf(arguments[i + 2]);
        try {
            r->compute(r->in.constData(), r->out.data());
        } catch (...) {
            r->failure = std::current_exception();
            sqlite3_result_error(context, "stopped", -1);
            return;
        }
    }
    const QVariant &v = r->out.at(column);
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        sqlite3_result_null(context);
        break;
    case QMetaType::LongLong:
    case QMetaType::Int:
        sqlite3_result_int64(context, v.toLongLong());
        break;
    case QMetaType::Double:
        sqlite3_result_double(context, v.toDouble());
        break;
    default:
        if (v.isNull()) {
            sqlite3_result_null(context);
        } else {
            const QByteArray &text = r->utf8(v.toString());
            sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        break;
    }
}

} // namespace

QList<TableAccess::LeftRow> SqliteTable::rewriteRows(const QList<ColumnCondition> &conditions, const QList<int> &read, const QList<int> &written,
                              const RowRewrite &compute)
{
    Rewrite rewrite(compute, read.size(), written.size());
    static const char kFunction[] = "tavrisk_rewrite";
    sqlite3 *db = m_db.handle();
    if (sqlite3_create_function_v2(db, kFunction, -1, SQLITE_UTF8, &rewrite, rewriteColumn, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw Error(SqliteConnection::describeCode(sqlite3_errcode(db), QString::fromUtf8(sqlite3_errmsg(db))));
    const auto unregister = qScopeGuard([db] { sqlite3_create_function_v2(db, kFunction, -1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr); });
    QStringList arguments;
    for (const int c : read)
        arguments << schema::quoted(m_columns.at(c));
    QStringList sets;
    for (int i = 0; i < written.size(); ++i)
        sets << QStringLiteral("%1 = %2(%3, rowid, %4)").arg(schema::quoted(m_columns.at(written.at(i))), QLatin1String(kFunction)).arg(i).arg(arguments.join(QLatin1Char(',')));
    QString sql = QStringLiteral("UPDATE %1 SET %2").arg(m_quotedName, sets.join(QStringLiteral(", ")));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + whereText(conditions);
    Statement update(db, sql);
    for (int i = 0; i < conditions.size(); ++i)
        update.bind(i, conditions.at(i).value);
    // One statement reads and writes each row: nothing comes between.
    try {
        update.run();
    } catch (const Error &) {
        if (rewrite.failure)
            std::rethrow_exception(rewrite.failure);
        throw;
    }
    return {};
}

QString SqliteTable::missingRowsMessage(const QString &rows) const
{
    if (!m_db.isIntact())
        return QStringLiteral("数据库文件已损坏，要保存的记录（%1）找不到了").arg(rows);
    return QStringLiteral("找不到要保存的记录（%1），它们可能已被另一程序删除").arg(rows);
}

} // namespace store
