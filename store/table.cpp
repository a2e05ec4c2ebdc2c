#include "table.h"

#include "childids.h"
#include "database.h"
#include "error.h"
#include "schema.h"
#include "sorter.h"

#include <QScopeGuard>

#include <algorithm>

namespace store {

namespace {

constexpr int kMaskColumns = 64;

bool inMask(quint64 mask, int column)
{
    return column >= kMaskColumns || (mask >> column) & 1;
}

} // namespace

Table::Table(Database &db, const QString &name) : m_db(db), m_name(name), m_quotedName(schema::quoted(name))
{
    QSqlQuery info = m_db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(m_quotedName));
    m_db.exec(info);
    int rowidColumn = -1;
    int primaryKeys = 0;
    while (info.next()) {
        const QString type = info.value(2).toString().toUpper();
        const bool isInteger = type.contains(QLatin1String("INT"));
        if (info.value(5).toInt() > 0) {
            ++primaryKeys;
            if (type == QLatin1String("INTEGER"))
                rowidColumn = int(m_columns.size());
        }
        m_columnIndex.insert(info.value(1).toString(), int(m_columns.size()));
        m_columns << info.value(1).toString();
        m_integer << isInteger;
        m_numeric << (isInteger || type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
                      || type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("NUM")));
    }
    if (m_columns.isEmpty())
        throw Error(QStringLiteral("no such table: %1").arg(name));
    m_rowidColumn = primaryKeys == 1 ? rowidColumn : -1;
}

int Table::columnIndex(const QString &name) const
{
    if (const auto it = m_columnIndex.constFind(name); it != m_columnIndex.constEnd())
        return *it;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

SortKind Table::sortKind(int column) const
{
    if (m_numeric.at(column))
        return SortKind::Number;
    if (m_columns.at(column) == schema::kClass)
        return SortKind::Class;
    if (m_columns.at(column) == schema::kBirth)
        return SortKind::Birth;
    return SortKind::Text;
}

Statement &Table::statement(Kind kind, quint64 mask, const std::function<QString()> &sql)
{
    const bool read = kind == Kind::PageByIds || kind == Kind::PageByRange;
    if (!read && columnCount() > kMaskColumns) {
        m_uncached.emplace(m_db.handle(), sql());
        return *m_uncached;
    }
    auto it = m_statements.find(Key{kind, mask});
    if (it == m_statements.end())
        it = m_statements.emplace(Key{kind, mask}, Statement(m_db.handle(), sql())).first;
    return it->second;
}

quint64 Table::maskOf(const QVector<bool> &changed) const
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
QString Table::assignments(quint64 mask, const QVector<bool> *changed) const
{
    QStringList sets;
    for (int i = 0; i < columnCount(); ++i) {
        if (changed ? changed->at(i) : inMask(mask, i))
            sets << schema::quoted(m_columns.at(i)) + QStringLiteral(" = ?");
    }
    return sets.join(QStringLiteral(", "));
}

std::vector<qint64> Table::rowIds(const QList<ColumnCondition> &equal, int sortColumn, bool descending)
{
    QStringList conditions;
    for (const ColumnCondition &c : equal)
        conditions << schema::quoted(m_columns.at(c.column)) + (c.notEqual ? QStringLiteral(" IS NOT ?") : QStringLiteral(" = ?"));
    QString sql = QStringLiteral("SELECT rowid%1 FROM %2")
                      .arg(sortColumn >= 0 ? QStringLiteral(", ") + schema::quoted(m_columns.at(sortColumn)) : QString(), m_quotedName);
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY rowid");
    Statement query(m_db.handle(), sql);
    for (int i = 0; i < equal.size(); ++i)
        query.bind(i, equal.at(i).value);
    // The filter is SQLite's; the order, with its rules for classes, birth
    // months and pinyin, is ranked over the distinct values (see sortRows).
    if (sortColumn >= 0)
        return sortRows(query, sortKind(sortColumn), descending);
    std::vector<qint64> ids;
    while (query.step())
        ids.push_back(query.int64(0));
    return ids;
}

RowPage Table::readPage(const std::vector<qint64> &ids, size_t first, size_t count, quint64 wanted)
{
    // The rows come back in id order; places says which slot each one fills.
    std::vector<std::pair<qint64, int>> places;
    places.reserve(count);
    for (size_t i = 0; i < count; ++i)
        places.emplace_back(ids[first + i], int(i));
    std::sort(places.begin(), places.end());

    const auto select = [&](const QString &where) {
        return [this, wanted, where] {
            QStringList columns{QStringLiteral("rowid")};
            for (int c = 0; c < columnCount(); ++c) {
                if (inMask(wanted, c))
                    columns << schema::quoted(m_columns.at(c));
            }
            return QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns.join(QLatin1Char(',')), m_quotedName, where);
        };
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
            rows.load(at->second, *query, 1);
    }
    return rows;
}

qint64 Table::insert(const Row &given, const QVector<bool> &givenChanged)
{
    // A child's 编号 is given by the program, never one given before.
    const bool newChild = m_rowidColumn >= 0 && !givenChanged.at(m_rowidColumn)
                          && m_name.compare(schema::kChildren, Qt::CaseInsensitive) == 0;
    if (newChild) {
        std::optional<Transaction> transaction;
        if (!m_db.inTransaction())
            transaction.emplace(m_db);
        Row values = given;
        QVector<bool> changed = givenChanged;
        values[m_rowidColumn] = newChildId(m_db);
        changed[m_rowidColumn] = true;
        const qint64 id = insertRow(values, changed);
        keepChildId(m_db, id);
        if (transaction)
            transaction->commit();
        return id;
    }
    return insertRow(given, givenChanged);
}

qint64 Table::insertRow(const Row &values, const QVector<bool> &changed)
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
    return m_db.lastInsertId();
}

void Table::runUpdate(Statement &query, qint64 id, const QVariant *values, int count)
{
    for (int i = 0; i < count; ++i)
        query.bind(i, values[i]);
    query.bind(count, id);
    const auto done = qScopeGuard([&query] { query.reset(); });
    query.run();
    if (query.changes() != 1)
        throw Error(missingRowsMessage(QStringLiteral("编号 %1").arg(id)));
}

void Table::update(qint64 id, const Row &values, const QVector<bool> &changed)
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

void Table::queueUpdate(qint64 id, const Row &values, const QVector<bool> &changed)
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

void Table::flush()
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
        if (!m_db.transactionAlive())
            throw;
        writeOneByOne();
        throw;
    }
}

// After a group failed as a whole: its rows one at a time, up to the refused one.
void Table::writeOneByOne()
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

void Table::dropQueued()
{
    m_queuedRows = 0;
    m_queued.resize(0);
}

void Table::remove(qint64 id)
{
    Statement &query = statement(Kind::Delete, 0, [this] { return QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(m_quotedName); });
    query.bind(0, id);
    const auto done = qScopeGuard([&query] { query.reset(); });
    query.run();
}

QString Table::missingRowsMessage(const QString &rows) const
{
    if (!m_db.isIntact())
        return QStringLiteral("数据库文件已损坏，要保存的记录（%1）找不到了").arg(rows);
    return QStringLiteral("找不到要保存的记录（%1），它们可能已被另一程序删除").arg(rows);
}

} // namespace store
