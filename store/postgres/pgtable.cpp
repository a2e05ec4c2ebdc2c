/*
 * Reads, inserts, updates and deletes rows of one PostgreSQL table, addressing them by an integer
 * primary key that the constructor finds in the server's catalog. Reading goes two ways: rowIds
 * lists keys and readPage fetches pages of that list, or readNext walks the table in key order
 * without a list. Both may fetch several pages per statement and send the next statement early;
 * dropReadAhead discards kept pages when a change is made or queued. queueUpdate gathers rows
 * until flush writes them as arrays under a savepoint, while rewriteRows stages computed values in
 * a temporary table before one UPDATE.
 */
#include "pgtable.h"

#include "pgcall.h"
#include "pgconnection.h"
#include "store/base/error.h"
#include "store/base/schema.h"
#include "store/engine/sorter.h"

#include <QScopeGuard>

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <unordered_map>

namespace store {

namespace {

constexpr int kMaskColumns = 64;

// Bit c of the mask asks for column c: mask 5 means columns 0 and 2. Columns from 64 up have no
// bit and count as wanted; testing that first also avoids a shift by 64 or more, which is
// undefined.
bool inMask(quint64 mask, int column)
{
    return column >= kMaskColumns || (mask >> column) & 1;
}

// Numbers as the server writes them, read without the C library's locale;
// one out of range is read as the C library rounds it.
qint64 integerAt(const pg_result *result, int row, int column)
{
    const char *text = PQgetvalue(result, row, column);
    qint64 value = 0;
    if (std::from_chars(text, text + PQgetlength(result, row, column), value).ec == std::errc())
        return value;
    // libpq ends each value with a zero byte, so the C functions can read it without a length.
    // strtoll clamps an out-of-range number to the nearest limit.
    return std::strtoll(text, nullptr, 10);
}

double realAt(const pg_result *result, int row, int column)
{
    const char *text = PQgetvalue(result, row, column);
    double value = 0;
    if (std::from_chars(text, text + PQgetlength(result, row, column), value).ec == std::errc())
        return value;
    return std::strtod(text, nullptr);
}

// The view borrows the result's memory: use or copy it before the PgResult is freed or replaced.
QByteArrayView textAt(const pg_result *result, int row, int column)
{
    return QByteArrayView(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

} // namespace

// Loads the columns in the table's order and finds the key. to_regclass gives NULL for an unknown
// table, so the query then returns no rows and the empty column list becomes the "no such table"
// error. The connection's hidden column is left out, so column numbers here are positions in
// m_columns, not the server's attnum.
PgTable::PgTable(PgConnection &db, const QString &name) : m_db(db), m_name(name), m_quotedName(schema::quoted(name))
{
    PgParams p;
    p.add(m_quotedName);
    p.add(db.hiddenColumn());
    const PgResult info = pgRun(db.handle(),
                                QByteArrayLiteral("SELECT a.attname, t.typname, EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid "
                                                  "AND i.indisprimary AND i.indnatts = 1 AND i.indkey[0] = a.attnum) "
                                                  "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
                                                  "WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT a.attisdropped AND a.attname <> $2 ORDER BY a.attnum"),
                                p);
    for (int r = 0; r < PQntuples(info.get()); ++r) {
        const QString column = QString::fromUtf8(PQgetvalue(info.get(), r, 0));
        const QByteArray type(PQgetvalue(info.get(), r, 1));
        // Types not named below are handled as text, in reading, sorting and queued writes alike.
        Kind kind = Kind::Text;
        if (type == "int2" || type == "int4" || type == "int8")
            kind = Kind::Integer;
        else if (type == "float4" || type == "float8" || type == "numeric")
            kind = Kind::Real;
        // The column has not been appended yet, so the current size is the index it is about to
        // get. A primary key of several columns, or one that is not an integer, leaves m_idColumn
        // at -1 and the constructor throws.
        if (kind == Kind::Integer && PQgetvalue(info.get(), r, 2)[0] == 't')
            m_idColumn = int(m_columns.size());
        m_columnIndex.insert(column, int(m_columns.size()));
        m_columns << column;
        m_kinds << kind;
    }
    if (m_columns.isEmpty())
        throw Error(QStringLiteral("no such table: %1").arg(name));
    if (m_idColumn < 0)
        throw Error(QStringLiteral("表 %1 没有一列整数的主键，不能按行打开").arg(name));
}

int PgTable::columnIndex(const QString &name) const
{
    return findColumn(m_columnIndex, m_columns, name);
}

QString PgTable::quotedColumn(int column) const
{
    return schema::quoted(m_columns.at(column));
}

// The value is added before its number is taken, so numbering goes on from whatever params already
// holds: with one parameter in place the first condition becomes $2. Callers must therefore add
// their own leading parameters first. IS DISTINCT FROM lets a NULL in the column count as
// different from a given value, where <> would drop that row.
QString PgTable::whereText(const QList<ColumnCondition> &conditions, PgParams &params) const
{
    QString where;
    for (const ColumnCondition &c : conditions) {
        params.add(c.value);
        where += QStringLiteral(" AND %1 %2 $%3")
                     .arg(quotedColumn(c.column), c.notEqual ? QStringLiteral("IS DISTINCT FROM") : QStringLiteral("="))
                     .arg(params.count());
    }
    return where;
}

// Lists the keys of the matching rows, in key order or sorted by one column. Both cases pull rows
// through the same source, which fetches the next slice when the current one runs out.
std::vector<qint64> PgTable::rowIds(const QList<ColumnCondition> &conditions, const SortOrder &order)
{
    dropReadAhead();
    // A slice at a time by id: memory stays a slice's however long the table.
    const bool sorted = order.column >= 0;
    PgParams params;
    // Holds the place of $1, so that the conditions start at $2; the source puts the real starting
    // key in before each slice.
    params.add(qint64(0));
    const QString sql = QStringLiteral("SELECT %1%2 FROM %3 WHERE %1 > $1::bigint%4 ORDER BY %1 LIMIT %5")
                            .arg(quotedColumn(m_idColumn), sorted ? QStringLiteral(", ") + quotedColumn(order.column) : QString(),
                                 m_quotedName, whereText(conditions, params))
                            .arg(kSliceRows);
    const QByteArray text = sql.toUtf8();
    const Kind kind = sorted ? m_kinds.at(order.column) : Kind::Integer;
    PgResult slice;
    int row = 0;
    bool done = false;
    // Starting from the least qint64 lets negative keys pass the > test.
    qint64 last = std::numeric_limits<qint64>::min();
    const SortSource source = [&](SortValue &value) {
        if (!slice || row >= PQntuples(slice.get())) {
            if (done)
                return false;
            params.replace(0, last);
            slice = pgRun(m_db.handle(), text, params);
            row = 0;
            // A short slice is the last one. With 45000 rows the slices hold 20000, 20000 and
            // 5000, and no fourth is asked for; with 40000 the third comes back empty and ends the
            // reading.
            done = PQntuples(slice.get()) < kSliceRows;
            if (PQntuples(slice.get()) == 0)
                return false;
        }
        // At the end of a slice, last holds its greatest key, which is where the next slice
        // starts.
        value.id = last = integerAt(slice.get(), row, 0);
        // Unsorted statements have no result column 1, so sorted must be tested before PQgetisnull
        // looks at it.
        if (!sorted || PQgetisnull(slice.get(), row, 1))
            value.type = SortValue::Type::Null;
        else if (kind == Kind::Text)
            value.type = SortValue::Type::Text, value.utf8 = textAt(slice.get(), row, 1);
        else
            value.type = SortValue::Type::Number, value.number = realAt(slice.get(), row, 1);
        ++row;
        return true;
    };
    if (sorted)
        return sortRows(source, order);
    std::vector<qint64> ids;
    SortValue value;
    while (source(value))
        ids.push_back(value.id);
    return ids;
}

// The key comes first whether wanted or not, so result column 0 is the row's id and the wanted
// columns start at 1. A wanted key column is thus selected twice.
QString PgTable::selectColumns(quint64 wanted) const
{
    QStringList columns{quotedColumn(m_idColumn)};
    for (int c = 0; c < columnCount(); ++c) {
        if (inMask(wanted, c))
            columns << quotedColumn(c);
    }
    return QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QLatin1Char(',')), m_quotedName);
}

// Fills one slot from a result row whose columns were chosen by selectColumns. The page must have
// been made with the same wanted mask: from moves on once per column the page has, so with columns
// 0 and 2 wanted, result column 1 goes to 0 and result column 2 to 2. A different mask would put
// values under the wrong columns.
void PgTable::loadRow(RowPage &page, int slot, const pg_result *result, int row) const
{
    int from = 1;
    for (int c = 0; c < columnCount(); ++c) {
        if (!page.has(c))
            continue;
        const int column = from++;
        if (PQgetisnull(result, row, column))
            page.setNull(slot, c);
        else if (m_kinds.at(c) == Kind::Integer)
            page.setInteger(slot, c, integerAt(result, row, column));
        else if (m_kinds.at(c) == Kind::Real)
            page.setReal(slot, c, realAt(result, row, column));
        else
            page.setText(slot, c, textAt(result, row, column));
    }
}

void PgTable::dropReadAhead()
{
    m_ahead.clear();
    m_walk.reset();
}

namespace {

// Order matters: the same conditions listed differently compare as unequal, which merely makes
// readNext start a new walk.
bool sameConditions(const QList<ColumnCondition> &a, const QList<ColumnCondition> &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ColumnCondition &x, const ColumnCondition &y) {
        return x.column == y.column && x.notEqual == y.notEqual && x.value == y.value;
    });
}

} // namespace

// Returns up to count rows with after < key <= last and appends their keys to ids, which is not
// cleared. To go on with a walk, the caller passes the last key it received as after; any other
// position, or a different statement, end or condition, starts afresh. A page with no slots means
// the range is finished.
RowPage PgTable::readNext(qint64 after, qint64 last, const QList<ColumnCondition> &conditions, size_t count, quint64 wanted,
                          std::vector<qint64> &ids)
{
    m_ahead.clear(); // pages by index belong to another way of reading
    // (A view's first page at its opening asks for the ids alone: its
    // columns are read with the pages after it.)
    const bool readsOn = m_db.readsOnce() && m_db.isReadOnly() && wanted != 0;
    // With reading ahead, a count of 100 gives LIMIT 1600: one statement serves 16 calls.
    const size_t limit = readsOn ? count * kPagesAhead : count;
    // The bounds are parameters, so the text stays the same from batch to batch and can identify
    // the walk. It does contain the columns and the limit, so a changed wanted or count shows up
    // as different text.
    const auto statement = [&](qint64 start, PgParams &params) {
        params.add(start);
        params.add(last);
        return (selectColumns(wanted)
                + QStringLiteral(" WHERE %1 > $1::bigint AND %1 <= $2::bigint%2 ORDER BY %1 LIMIT %3")
                      .arg(quotedColumn(m_idColumn), whereText(conditions, params))
                      .arg(qulonglong(limit)))
            .toUtf8();
    };
    PgParams params;
    const QByteArray sql = statement(after, params);
    // A new batch of rows. Read once through, the next batch is asked for
    // at once: the server reads it while the program works on these.
    const auto take = [&](PgResult batch) {
        m_walk->rows = std::move(batch);
        m_walk->next = 0;
        const int total = PQntuples(m_walk->rows.get());
        // A full batch may have more rows behind it; a shorter one is the end of the range. When
        // more is set the batch is not empty, so total - 1 below is a valid row from which the
        // next statement starts.
        m_walk->more = size_t(total) == limit;
        m_walk->sent = 0;
        if (readsOn && m_walk->more) {
            PgParams next;
            const QByteArray nextSql = statement(integerAt(m_walk->rows.get(), total - 1, 0), next);
            m_walk->sent = m_db.sendAhead(nextSql, next);
        }
    };
    // after moves with each row handed out, so a mismatch means the caller has jumped elsewhere
    // and the rows held are not the ones wanted.
    if (m_walk && (m_walk->sql != sql || m_walk->after != after || m_walk->last != last || !sameConditions(m_walk->conditions, conditions)))
        m_walk.reset();
    if (m_walk && m_walk->next == PQntuples(m_walk->rows.get())) {
        if (!m_walk->more)
            return RowPage(columnCount(), 0, wanted); // the walk is at its end
        if (PgResult sent = m_db.takeAhead(m_walk->sent))
            take(std::move(sent));
        else
            m_walk.reset(); // dropped by another statement meanwhile: asked for again
    }
    if (!m_walk) {
        // The walk has to exist before take runs, since take stores the batch in it. If an earlier
        // walk was dropped because its early statement was lost, after is still the last row
        // handed out, so no row is skipped or repeated.
        m_walk = Walk{sql, conditions, after, last, {}};
        take(pgRun(m_db.handle(), sql, params));
    }
    RowPage rows(columnCount(), 0, wanted);
    const pg_result *result = m_walk->rows.get();
    const int end = std::min(PQntuples(result), m_walk->next + int(count));
    for (int r = m_walk->next; r < end; ++r) {
        ids.push_back(integerAt(result, r, 0));
        loadRow(rows, rows.addSlot(), result, r);
        m_walk->after = ids.back();
    }
    m_walk->next = end;
    return rows;
}

// Builds the statement for the page at first and, where the connection is read once through, up to
// 15 pages after it, cut short at the end of ids. The batch must hold at least one id, because the
// least and greatest are dereferenced, and first + count must not pass the end of ids when a
// single page is read.
PgTable::Batch PgTable::batchAt(const std::vector<qint64> &ids, size_t first, size_t count, quint64 wanted) const
{
    Batch batch;
    batch.first = first;
    batch.count = count;
    batch.wanted = wanted;
    // A command reads every page in turn: the pages after this one come
    // with it, in one statement rather than one each.
    batch.total = m_db.readsOnce() ? std::min(ids.size() - first, count * kPagesAhead) : count;
    batch.ids.assign(ids.begin() + qsizetype(first), ids.begin() + qsizetype(first + batch.total));
    const auto [low, high] = std::minmax_element(batch.ids.begin(), batch.ids.end());
    QString where;
    // Rows close together (the table's own order, a filter on a large class)
    // are read as one range; scattered ones (a sort) by their ids.
    if (*high - *low < 4 * qint64(batch.total)) {
        batch.params.add(*low);
        batch.params.add(*high);
        where = QStringLiteral(" WHERE %1 BETWEEN $1 AND $2").arg(quotedColumn(m_idColumn));
    } else {
        QList<QVariant> list;
        for (const qint64 id : batch.ids)
            list << QVariant(qlonglong(id));
        batch.params.addArray(list.constData(), list.size(), 1);
        where = QStringLiteral(" WHERE %1 = ANY($1::bigint[])").arg(quotedColumn(m_idColumn));
    }
    batch.sql = (selectColumns(wanted) + where).toUtf8();
    return batch;
}

// Looks for the page first among those kept, then in the batch already sent, and last by a new
// statement. Pages are matched by their ids as well as their position, since the caller's list may
// have changed. The remaining pages of a fetched batch are kept for later calls.
RowPage PgTable::readPage(const std::vector<qint64> &ids, size_t first, size_t count, quint64 wanted)
{
    if (const auto ahead = m_ahead.find(first); ahead != m_ahead.end()) {
        const bool same = ahead->second.wanted == wanted && ahead->second.ids.size() == count
                          && std::equal(ahead->second.ids.begin(), ahead->second.ids.end(), ids.begin() + qsizetype(first));
        RowPage page = std::move(ahead->second.page);
        // A kept page is handed out once; one that no longer matches is discarded here too.
        m_ahead.erase(ahead);
        if (same)
            return page;
    }
    m_ahead.clear();
    PgResult result;
    // A moved-from optional still counts as holding a value, hence the reset. The sent batch gets
    // this one chance: if it does not fit the request it is forgotten.
    std::optional<Batch> batch = std::move(m_sent);
    m_sent.reset();
    // The size test must precede the comparison, which would otherwise run past the end of a list
    // that has become shorter.
    if (batch && batch->first == first && batch->count == count && batch->wanted == wanted && ids.size() >= first + batch->total
        && std::equal(batch->ids.begin(), batch->ids.end(), ids.begin() + qsizetype(first)))
        result = m_db.takeAhead(m_sentNumber);
    if (!result) {
        batch = batchAt(ids, first, count, wanted);
        result = pgRun(m_db.handle(), batch->sql, batch->params);
    }
    // The statement has no ORDER BY, so rows arrive in any order and are placed by key. The ids of
    // a batch should be distinct: emplace keeps the first slot of a repeated one.
    std::unordered_map<qint64, std::pair<size_t, int>> slotOf; // id: its page's first index, its slot
    slotOf.reserve(batch->total);
    std::map<size_t, RowPage> pages;
    // With 250 ids, count 100 and first 0, a read-once connection gives pages at 0, 100 and 200
    // with 100, 100 and 50 slots. The short last page will match only a request for 50 rows.
    for (size_t start = first; start < first + batch->total; start += count) {
        const size_t size = std::min(count, first + batch->total - start);
        pages.emplace(start, RowPage(columnCount(), int(size), wanted));
        for (size_t i = 0; i < size; ++i)
            slotOf.emplace(ids[start + i], std::make_pair(start, int(i)));
    }
    // A row deleted since the ids were listed does not come back, and its slot stays as the
    // RowPage constructor left it.
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        if (const auto it = slotOf.find(integerAt(result.get(), r, 0)); it != slotOf.end())
            loadRow(pages.at(it->second.first), it->second.second, result.get(), r);
    }
    RowPage asked = std::move(pages.at(first));
    for (auto &[start, page] : pages) {
        if (start == first)
            continue;
        // The size is taken before the page is moved away in the next statement.
        const size_t size = size_t(page.slotCount());
        m_ahead.emplace(start, Ahead{std::move(page), wanted, std::vector<qint64>(ids.begin() + qsizetype(start), ids.begin() + qsizetype(start + size))});
    }
    // A command that only reads reads on: the rows after these are asked
    // for now, and the server reads them while the program works on these.
    if (m_db.readsOnce() && m_db.isReadOnly() && first + batch->total < ids.size()) {
        Batch next = batchAt(ids, first + batch->total, count, wanted);
        // A number of 0 means nothing was sent; m_sent then stays empty and the later call runs
        // its own statement.
        m_sentNumber = m_db.sendAhead(next.sql, next.params);
        if (m_sentNumber != 0)
            m_sent = std::move(next);
    }
    return asked;
}

// Names only the changed columns, leaving the others to the table's defaults. RETURNING gives the
// key whether the caller set it or the server did. values and changed must have an entry for each
// column.
qint64 PgTable::insert(const Row &values, const QVector<bool> &changed)
{
    dropReadAhead();
    QStringList names, marks;
    PgParams params;
    for (int i = 0; i < columnCount(); ++i) {
        if (changed.at(i)) {
            names << quotedColumn(i);
            params.add(values.at(i));
            marks << QStringLiteral("$%1").arg(params.count());
        }
    }
    const QString sql = names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(m_quotedName, quotedColumn(m_idColumn))
                                        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                              .arg(m_quotedName, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')),
                                                   quotedColumn(m_idColumn));
    const PgResult result = pgRun(m_db.handle(), sql, params);
    const qint64 id = integerAt(result.get(), 0, 0);
    m_db.noteInsertId(id);
    return id;
}

void PgTable::update(qint64 id, const Row &values, const QVector<bool> &changed)
{
    // An UPDATE with an empty SET list is not valid SQL, so a save without changes ends here.
    if (!changed.contains(true))
        return;
    // With no column checked, the key is the sole condition, so a false result means the row is
    // gone.
    if (!updateIfUnchanged(id, values, changed, QVector<bool>(columnCount(), false), Row(columnCount())))
        throw Error(missingRowsMessage(QStringLiteral("编号 %1").arg(id)));
}

// Compares and writes in one statement, leaving no gap for another writer between the two. With
// columns 1 and 3 changed and 3 checked, the parameters are $1 and $2 for the new values, $3 for
// the key and $4 for the value read. IS NOT DISTINCT FROM makes NULL equal NULL. At least one
// column must be changed, and false does not tell a missing row from a differing one.
bool PgTable::updateIfUnchanged(qint64 id, const Row &values, const QVector<bool> &changed, const QVector<bool> &checked,
                                const Row &read)
{
    dropReadAhead();
    QStringList sets;
    PgParams params;
    for (int i = 0; i < columnCount(); ++i) {
        if (changed.at(i)) {
            params.add(values.at(i));
            sets << QStringLiteral("%1 = $%2").arg(quotedColumn(i)).arg(params.count());
        }
    }
    params.add(id);
    QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = $%4")
                      .arg(m_quotedName, sets.join(QStringLiteral(", ")), quotedColumn(m_idColumn))
                      .arg(params.count());
    for (int i = 0; i < columnCount(); ++i) {
        if (checked.at(i)) {
            params.add(read.at(i));
            sql += QStringLiteral(" AND %1 IS NOT DISTINCT FROM $%2").arg(quotedColumn(i)).arg(params.count());
        }
    }
    const PgResult result = pgRun(m_db.handle(), sql, params);
    return QByteArray(PQcmdTuples(result.get())) == "1";
}

// Adds a row to the group, writing the group out when it reaches kGroupRows. A group shares one
// set of columns, so a row with another set first flushes those before it. The caller must call
// flush for the rows left at the end; an error thrown from here may concern an earlier row.
void PgTable::queueUpdate(qint64 id, const Row &values, const QVector<bool> &changed)
{
    dropReadAhead();
    if (!m_queuedIds.empty() && changed != m_queuedColumns)
        flush();
    m_queuedColumns = changed;
    m_queuedIds.push_back(id);
    for (int i = 0; i < columnCount(); ++i) {
        if (changed.at(i))
            m_queued << values.at(i);
    }
    if (int(m_queuedIds.size()) == kGroupRows)
        flush();
}

// Turns the row-after-row queue into one array per column by stepping through it with a stride of
// width. With two queued columns and from = 3, the second column takes m_queued[7], [9], [11] and
// so on. params must be empty on entry, since the ids are written as $1. The casts give unnest its
// element types.
QString PgTable::queuedRows(int from, int to, PgParams &params, QStringList &sets) const
{
    const int width = int(m_queuedColumns.count(true));
    QList<QVariant> ids;
    for (int r = from; r < to; ++r)
        ids << QVariant(qlonglong(m_queuedIds[size_t(r)]));
    params.addArray(ids.constData(), ids.size(), 1);
    QStringList arrays{QStringLiteral("$1::bigint[]")}, names{QStringLiteral("id")};
    int at = 0;
    for (int c = 0; c < columnCount(); ++c) {
        if (!m_queuedColumns.at(c))
            continue;
        params.addArray(m_queued.constData() + qsizetype(from) * width + at, to - from, width);
        const QString type = m_kinds.at(c) == Kind::Integer ? QStringLiteral("bigint") : m_kinds.at(c) == Kind::Real ? QStringLiteral("float8") : QStringLiteral("text");
        arrays << QStringLiteral("$%1::%2[]").arg(params.count()).arg(type);
        names << QStringLiteral("c%1").arg(c);
        sets << QStringLiteral("%1 = v.c%2").arg(quotedColumn(c)).arg(c);
        ++at;
    }
    return QStringLiteral("unnest(%1) AS v(%2)").arg(arrays.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
}

void PgTable::writeQueued(int from, int to)
{
    // UPDATE ... FROM unnest(ids, column arrays): the rows of a group in one statement.
    PgParams params;
    QStringList sets;
    // Must run before the statement is put together, because it fills both params and sets.
    const QString rows = queuedRows(from, to, params, sets);
    const PgResult result = pgRun(m_db.handle(), QStringLiteral("UPDATE %1 SET %2 FROM %3 WHERE %1.%4 = v.id")
                                                     .arg(m_quotedName, sets.join(QStringLiteral(", ")), rows, quotedColumn(m_idColumn)),
                                  params);
    // Fewer rows than sent means a key was not found, or was queued twice: UPDATE ... FROM changes
    // a row once however many joined rows match. For a repeated key, flush then writes the rows
    // singly, and the later values win.
    if (QByteArray(PQcmdTuples(result.get())).toInt() != to - from)
        throw Error(missingRowsMessage(QStringLiteral("%1 行").arg(to - from)));
}

// Needs an open transaction, as PostgreSQL allows savepoints only inside one. On return the whole
// group is written; on an error the rows before the refused one remain in the transaction, and
// those after it are not tried.
void PgTable::flush()
{
    if (m_queuedIds.empty())
        return;
    const int rows = int(m_queuedIds.size());
    // Empties the queue on every way out, so a failed group is not sent again by the next flush.
    // It runs after the error text below has read the refused row's id.
    const auto emptied = qScopeGuard([this] { dropQueued(); });
    // A refused row must not end the transaction: the group runs under a
    // savepoint, and after a refusal its rows go one at a time up to the refused one.
    pgRun(m_db.handle(), QByteArrayLiteral("SAVEPOINT tavrisk_group"));
    try {
        writeQueued(0, rows);
        pgRun(m_db.handle(), QByteArrayLiteral("RELEASE tavrisk_group"));
        return;
    } catch (const Error &) {
        // Without a connection there is nothing to roll back on, and trying would hide the first
        // error.
        if (PQstatus(m_db.handle()) != CONNECTION_OK)
            throw;
        // Rolling back to a savepoint clears the failed state but keeps the savepoint, so the
        // first single row is already covered by it.
        pgRun(m_db.handle(), QByteArrayLiteral("ROLLBACK TO tavrisk_group"));
    }
    for (int r = 0; r < rows; ++r) {
        try {
            writeQueued(r, r + 1);
            // Moves the savepoint past the row just written. If r = 2 is then refused, the
            // rollback undoes that row alone and rows 0 and 1 stay.
            pgRun(m_db.handle(), QByteArrayLiteral("RELEASE tavrisk_group"));
            pgRun(m_db.handle(), QByteArrayLiteral("SAVEPOINT tavrisk_group"));
        } catch (const Error &e) {
            if (PQstatus(m_db.handle()) == CONNECTION_OK) {
                pgRun(m_db.handle(), QByteArrayLiteral("ROLLBACK TO tavrisk_group"));
                // Leaves the caller's transaction usable and without a leftover savepoint.
                pgRun(m_db.handle(), QByteArrayLiteral("RELEASE tavrisk_group"));
            }
            throw Error(QStringLiteral("%1（编号 %2 的记录没有保存）").arg(e.message()).arg(m_queuedIds[size_t(r)]));
        }
    }
    pgRun(m_db.handle(), QByteArrayLiteral("RELEASE tavrisk_group"));
}

void PgTable::dropQueued()
{
    m_queuedIds.clear();
    m_queued.clear();
}

// Deleting a row that is already gone is not an error: the count of deleted rows is not looked at.
void PgTable::remove(qint64 id)
{
    dropReadAhead();
    PgParams params;
    params.add(id);
    pgRun(m_db.handle(), QStringLiteral("DELETE FROM %1 WHERE %2 = $1").arg(m_quotedName, quotedColumn(m_idColumn)), params);
}

// Calls compute for each matching row, with the read columns as input and the written ones as
// output, and returns the id and tag of rows left for another pass. Updates still queued are
// discarded, so a caller that needs them must flush first. written must name at least one column,
// or the final UPDATE would have nothing to set.
QList<TableAccess::LeftRow> PgTable::rewriteRows(const QList<ColumnCondition> &conditions, const QList<int> &read, const QList<int> &written,
                                                const RowRewrite &compute)
{
    dropReadAhead();
    // A slice read, computed here, and written back by one statement; the
    // caller's transaction holds it all.
    dropQueued();
    // The written columns in the table's order.
    QList<int> order = written;
    std::sort(order.begin(), order.end());

    PgParams params;
    params.add(qint64(0));
    QStringList columns{quotedColumn(m_idColumn)};
    for (const int c : read)
        columns << quotedColumn(c);
    const QByteArray sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > $1::bigint%4 ORDER BY %3 LIMIT %5")
                               .arg(columns.join(QLatin1Char(',')), m_quotedName, quotedColumn(m_idColumn), whereText(conditions, params))
                               .arg(kSliceRows)
                               .toUtf8();
    // Both buffers are reused from row to row, so compute must set each output; one it skips keeps
    // the previous row's value.
    QVector<QVariant> in(read.size()), out(written.size());
    const qint64 last = std::numeric_limits<qint64>::min();
    const auto typeOf = [this](int c) {
        return m_kinds.at(c) == Kind::Integer ? QStringLiteral("bigint") : m_kinds.at(c) == Kind::Real ? QStringLiteral("float8") : QStringLiteral("text");
    };
    // The new values gather in a temporary table, beside the values they
    // were computed from and the row's tag, written into the table by one
    // UPDATE at the end: one join, rather than an index lookup per row.
    QStringList staged{QStringLiteral("id bigint")}, arrays{QStringLiteral("$1::bigint[]")};
    for (const int c : order)
        staged << QStringLiteral("c%1 %2").arg(c).arg(typeOf(c));
    for (int i = 0; i < read.size(); ++i)
        staged << QStringLiteral("r%1 %2").arg(i).arg(typeOf(read.at(i)));
    staged << QStringLiteral("tag int");
    for (qsizetype k = 1; k < staged.size(); ++k)
        arrays << QStringLiteral("$%1::%2[]").arg(k + 1).arg(staged.at(k).section(QLatin1Char(' '), 1));
    const QByteArray stage = QStringLiteral("INSERT INTO tavrisk_rewrite SELECT * FROM unnest(%1)").arg(arrays.join(QStringLiteral(", "))).toUtf8();
    // The ids travel in their own array, so a row of values is one shorter than the staged row.
    const qsizetype width = staged.size() - 1;
    // A temporary table lasts as long as the session, so an earlier pass that failed may have left
    // one. The pg_temp prefix keeps the DROP away from an ordinary table of the same name.
    pgRun(m_db.handle(), QByteArrayLiteral("DROP TABLE IF EXISTS pg_temp.tavrisk_rewrite"));
    pgRun(m_db.handle(), QStringLiteral("CREATE TEMP TABLE tavrisk_rewrite (%1)").arg(staged.join(QStringLiteral(", "))));
    // The next slice is asked for before this one is computed, and the
    // values sent without waiting: the server reads and stores meanwhile.
    qint64 total = 0;
    QList<QVariant> ids;
    QVector<QVariant> values;
    {
        // The pipeline's scope ends before the ANALYZE and UPDATE below, as libpq refuses
        // synchronous statements in pipeline mode.
        PgPipeline pipeline(m_db.handle());
        const auto askSlice = [&](qint64 after) {
            params.replace(0, after);
            pipeline.send(sql, params);
        };
        askSlice(last);
        PgResult slice = pipeline.next();
        bool staging = false;
        for (;;) {
            const int rows = PQntuples(slice.get());
            const bool more = rows == kSliceRows;
            if (more)
                askSlice(integerAt(slice.get(), rows - 1, 0));
            // Results come back in the order sent. The previous slice's INSERT went out before the
            // request just made, so its result must be taken first, or it would be mistaken for
            // the next slice.
            if (staging)
                pipeline.next();
            ids.clear();
            values.clear();
            for (int r = 0; r < rows; ++r) {
                for (int i = 0; i < read.size(); ++i) {
                    const int c = read.at(i);
                    if (PQgetisnull(slice.get(), r, i + 1))
                        in[i] = QVariant();
                    else if (m_kinds.at(c) == Kind::Integer)
                        in[i] = QVariant(qlonglong(integerAt(slice.get(), r, i + 1)));
                    else if (m_kinds.at(c) == Kind::Real)
                        in[i] = QVariant(realAt(slice.get(), r, i + 1));
                    else
                        in[i] = QString::fromUtf8(textAt(slice.get(), r, i + 1));
                }
                const int tag = compute(in.constData(), out.data());
                ids << QVariant(qlonglong(integerAt(slice.get(), r, 0)));
                for (const int c : order)
                    values << out.at(written.indexOf(c));
                values << in;
                values << QVariant(tag);
            }
            staging = rows > 0;
            if (staging) {
                PgParams rowsOf;
                rowsOf.addArray(ids.constData(), ids.size(), 1);
                // Array k collects every width-th value starting at k: with a width of 4, k = 1
                // takes values 1, 5, 9 and so on.
                for (qsizetype k = 0; k < width; ++k)
                    rowsOf.addArray(values.constData() + k, rows, width);
                pipeline.send(stage, rowsOf);
                total += rows;
            }
            if (!more)
                break;
            slice = pipeline.next();
        }
        // The loop ends without reading the result of its last INSERT, so that is taken here.
        if (staging)
            pipeline.next();
    }
    QStringList sets, unchanged;
    for (const int c : order)
        sets << QStringLiteral("%1 = r.c%2").arg(quotedColumn(c)).arg(c);
    for (int i = 0; i < read.size(); ++i)
        unchanged << QStringLiteral("t.%1 IS NOT DISTINCT FROM r.r%2").arg(quotedColumn(read.at(i))).arg(i);
    // With no columns read there is nothing to compare, and the key alone decides.
    const QString stillAsRead = unchanged.isEmpty() ? QStringLiteral("true") : unchanged.join(QStringLiteral(" AND "));
    // Autovacuum does not analyze temporary tables; this gives the planner real row counts for the
    // join.
    pgRun(m_db.handle(), QByteArrayLiteral("ANALYZE tavrisk_rewrite"));
    const PgResult result = pgRun(m_db.handle(), QStringLiteral("UPDATE %1 t SET %2 FROM tavrisk_rewrite r WHERE t.%3 = r.id AND %4")
                                                     .arg(m_quotedName, sets.join(QStringLiteral(", ")), quotedColumn(m_idColumn), stillAsRead));
    QList<LeftRow> left;
    // Keys are unique on both sides of the join, so an equal count proves that each staged row was
    // written and the second query can be skipped.
    if (QByteArray(PQcmdTuples(result.get())).toLongLong() != total) {
        // Rows another writer changed after they were read are left for the
        // next pass; a row deleted meanwhile fails the pass, as a save would.
        const PgResult rest = pgRun(m_db.handle(), QStringLiteral("SELECT r.id, r.tag, t.%2 IS NULL FROM tavrisk_rewrite r LEFT JOIN %1 t ON t.%2 = r.id "
                                                                  "WHERE t.%2 IS NULL OR NOT (%3) ORDER BY r.id")
                                                       .arg(m_quotedName, quotedColumn(m_idColumn), stillAsRead));
        for (int r = 0; r < PQntuples(rest.get()); ++r) {
            // PostgreSQL writes a boolean as t or f; t here means the join found no row with that
            // key.
            if (PQgetvalue(rest.get(), r, 2)[0] == 't')
                throw Error(missingRowsMessage(QStringLiteral("编号 %1").arg(integerAt(rest.get(), r, 0))));
            left.append({integerAt(rest.get(), r, 0), int(integerAt(rest.get(), r, 1))});
        }
    }
    pgRun(m_db.handle(), QByteArrayLiteral("DROP TABLE tavrisk_rewrite"));
    return left;
}

QString PgTable::missingRowsMessage(const QString &rows) const
{
    return QStringLiteral("找不到要保存的记录（%1），它们可能已被另一程序删除").arg(rows);
}

} // namespace store
