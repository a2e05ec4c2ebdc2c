#include "recordset.h"

#include "database.h"
#include "error.h"
#include "schema.h"
#include "sorter.h"

#include <QLocale>
#include <QScopeGuard>
#include <QSqlError>

#include <cmath>

namespace store {

namespace {

constexpr int kPageSize = 256;
constexpr size_t kMaxPages = 64;
constexpr int kGroupRows = 32;

QString closedMessage()
{
    return QStringLiteral("Cannot perform this operation on a closed dataset");
}

std::optional<double> parseNumber(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

Error notANumber(const QString &text)
{
    return Error(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

} // namespace

// ---- Field ----

QString Field::FieldName() const
{
    return m_set->m_columns.value(m_index);
}

QVariant Field::Value() const
{
    return m_set->currentValue(m_index);
}

bool Field::IsNull() const
{
    return Value().isNull();
}

QString Field::AsString() const
{
    return displayText(Value());
}

QString displayText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

double Field::AsFloat() const
{
    return toFloat(Value());
}

double toFloat(const QVariant &v)
{
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toDouble();
    default:
        break;
    }
    const QString text = v.toString();
    if (text.trimmed().isEmpty())
        return 0;
    if (const auto number = parseNumber(text))
        return *number;
    throw notANumber(text);
}

void Field::setAsString(const QString &text) const
{
    RecordSet &set = *m_set;
    set.checkEditing();
    QVariant value = text;
    if (set.m_numeric.value(m_index)) {
        if (text.trimmed().isEmpty()) {
            value = QVariant();
        } else if (const auto number = parseNumber(text)) {
            const bool whole = *number == std::trunc(*number) && std::abs(*number) < 9.0e15;
            value = set.m_integer.value(m_index) && whole ? QVariant(qlonglong(*number)) : QVariant(*number);
        } else if (set.m_integer.value(m_index)) {
            throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
        } else {
            throw notANumber(text);
        }
    }
    set.m_buffer[m_index] = value;
    set.m_changed[m_index] = true;
    set.m_modified = true;
    set.emitRowChanged(set.m_pos);
    set.notify();
}

// ---- RecordSet ----

RecordSet::RecordSet(Database *db, const QString &name, QObject *parent)
    : QObject(parent), m_db(db), m_name(name)
{
}

RecordSet::~RecordSet() = default;

void RecordSet::fail(const QString &message) const
{
    throwDataSetError(m_name, message);
}

void RecordSet::rethrow(const Error &error) const
{
    if (error.message().startsWith(m_name + QStringLiteral(": ")))
        throw error;
    fail(error.message());
}

void RecordSet::checkActive() const
{
    if (!Active())
        fail(closedMessage());
}

void RecordSet::checkEditing() const
{
    checkActive();
    if (m_state != State::Edit && m_state != State::Insert)
        fail(QStringLiteral("Dataset not in edit or insert mode"));
}

void RecordSet::notify()
{
    if (!m_batch)
        emit dataChange();
}

void RecordSet::emitRowChanged(int index)
{
    if (!m_batch)
        emit rowChanged(index);
}

void RecordSet::emitCurrentChanged()
{
    if (!m_batch)
        emit currentChanged(m_pos);
}

void RecordSet::setDatabase(Database *db)
{
    Close();
    m_db = db;
}

void RecordSet::setSQL(const QString &text)
{
    Close();
    m_sql = text;
}

void RecordSet::readColumns(const QString &table)
{
    QSqlQuery info = m_db->prepare(QStringLiteral("PRAGMA table_info(%1)").arg(schema::quoted(table)));
    m_db->exec(info);
    QStringList columns;
    QVector<bool> numeric, integer;
    int rowidColumn = -1;
    int primaryKeys = 0;
    while (info.next()) {
        const QString type = info.value(2).toString().toUpper();
        const bool isInteger = type.contains(QLatin1String("INT"));
        if (info.value(5).toInt() > 0) {
            ++primaryKeys;
            if (type == QLatin1String("INTEGER"))
                rowidColumn = int(columns.size());
        }
        columns << info.value(1).toString();
        integer << isInteger;
        numeric << (isInteger || type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA"))
                    || type.contains(QLatin1String("DOUB")) || type.contains(QLatin1String("NUM")));
    }
    if (columns.isEmpty())
        throw Error(QStringLiteral("no such table: %1").arg(table));
    m_columns = columns;
    m_fieldIndex.clear();
    for (int i = 0; i < columns.size(); ++i)
        m_fieldIndex.insert(columns.at(i), i);
    m_numeric = numeric;
    m_integer = integer;
    m_rowidColumn = primaryKeys == 1 ? rowidColumn : -1;
}

void RecordSet::Open()
{
    if (Active())
        return;
    if (!m_db)
        fail(QStringLiteral("没有打开的数据库"));
    try {
        const SelectText select = parseSelect(m_sql);
        readColumns(select.table);
        m_table = select.table;
        m_where = select.where;
        if (m_where && fieldIndex(m_where->column) < 0)
            fail(QStringLiteral("Field '%1' not found").arg(m_where->column));
        m_pageStatements.clear();
        m_rangeStatements.clear();
        m_wanted = 0;
        m_updateStatements.clear();
        m_groupStatements.clear();
        m_state = State::Browse;
        requery(-1);
    } catch (const Error &e) {
        m_state = State::Inactive;
        m_columns.clear();
        rethrow(e);
    }
}

void RecordSet::Close()
{
    if (!Active())
        return;
    if (m_batch) {
        m_batch = false;
        m_pendingRows = 0;
        m_pendingValues.clear();
        m_db->rollback();
    }
    m_state = State::Inactive;
    m_ids.clear();
    dropPages();
    m_buffer.clear();
    m_modified = false;
    m_pageStatements.clear();
    m_rangeStatements.clear();
    m_updateStatements.clear();
    m_groupStatements.clear();
    m_pos = -1;
    m_eof = m_bof = true;
    emit reset();
    notify();
}

int RecordSet::fieldIndex(const QString &name) const
{
    if (const auto it = m_fieldIndex.constFind(name); it != m_fieldIndex.constEnd())
        return *it;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Field RecordSet::FieldByName(const QString &name)
{
    const int index = fieldIndex(name);
    if (index < 0)
        fail(QStringLiteral("Field '%1' not found").arg(name));
    return Field(this, index);
}

Field RecordSet::Fields(int index)
{
    if (index < 0 || index >= FieldCount())
        fail(QStringLiteral("List index out of bounds (%1)").arg(index));
    return Field(this, index);
}

int RecordSet::RecordCount() const
{
    return int(m_ids.size());
}

SortKind RecordSet::sortKind(int column) const
{
    if (m_numeric.at(column))
        return SortKind::Number;
    if (m_columns.at(column) == schema::kClass)
        return SortKind::Class;
    if (m_columns.at(column) == schema::kBirth)
        return SortKind::Birth;
    return SortKind::Text;
}

void RecordSet::requery(qint64 keepId)
{
    flushPending();
    QStringList conditions;
    QVariantList values;
    if (m_where) {
        conditions << schema::quoted(m_columns.at(fieldIndex(m_where->column))) + QStringLiteral(" = ?");
        values << m_where->value;
    }
    if (m_filtered && !m_filter.trimmed().isEmpty()) {
        const Condition filter = parseFilter(m_filter);
        const int index = fieldIndex(filter.column);
        if (index < 0)
            fail(QStringLiteral("Field '%1' not found").arg(filter.column));
        conditions << schema::quoted(m_columns.at(index)) + QStringLiteral(" = ?");
        values << filter.value;
    }
    const auto sort = parseSort(m_sort);
    if (sort && fieldIndex(sort->column) < 0)
        fail(QStringLiteral("Field '%1' not found").arg(sort->column));

    // The filter is SQLite's; the order, with its rules for classes, birth
    // months and pinyin, is ranked here over the distinct values.
    const int sortColumn = sort ? fieldIndex(sort->column) : -1;
    QString sql = QStringLiteral("SELECT rowid%1 FROM %2")
                      .arg(sort ? QStringLiteral(", ") + schema::quoted(m_columns.at(sortColumn)) : QString(),
                           schema::quoted(m_table));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY rowid");

    Statement query(m_db->handle(), sql);
    for (int i = 0; i < values.size(); ++i)
        query.bind(i, values.at(i));
    std::vector<qint64> ids;
    if (sort) {
        ids = sortRows(query, sortKind(sortColumn), sort->descending);
    } else {
        while (query.step())
            ids.push_back(query.int64(0));
    }

    m_ids.swap(ids);
    dropPages();
    int pos = m_ids.empty() ? -1 : 0;
    if (keepId >= 0) {
        for (size_t i = 0; i < m_ids.size(); ++i) {
            if (m_ids[i] == keepId) {
                pos = int(i);
                break;
            }
        }
    }
    m_pos = pos;
    m_eof = m_bof = m_ids.empty();
    emit reset();
    emitCurrentChanged();
    notify();
}

void RecordSet::setCursor(int index, bool eof, bool bof)
{
    m_eof = eof;
    m_bof = bof;
    if (index == m_pos)
        return;
    m_pos = index;
    emitCurrentChanged();
    notify();
}

void RecordSet::checkBrowseMode()
{
    if (m_state == State::Edit || m_state == State::Insert) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

void RecordSet::First()
{
    checkActive();
    checkBrowseMode();
    const bool empty = m_ids.empty();
    setCursor(empty ? -1 : 0, empty, true);
}

void RecordSet::Next()
{
    checkActive();
    checkBrowseMode();
    if (m_pos + 1 < RecordCount())
        setCursor(m_pos + 1, false, false);
    else
        m_eof = true;
}

void RecordSet::Prior()
{
    checkActive();
    checkBrowseMode();
    if (m_pos > 0)
        setCursor(m_pos - 1, false, false);
    else
        m_bof = true;
}

void RecordSet::Last()
{
    checkActive();
    checkBrowseMode();
    const bool empty = m_ids.empty();
    setCursor(RecordCount() - 1, true, empty);
}

void RecordSet::moveTo(int index)
{
    checkActive();
    if (index < 0 || index >= RecordCount() || index == m_pos)
        return;
    checkBrowseMode();
    setCursor(std::min(index, RecordCount() - 1), false, false);
}

QVariant RecordSet::currentValue(int column)
{
    return value(m_pos, column);
}

QVariant RecordSet::value(int index, int column)
{
    if (column < 0 || column >= FieldCount())
        return QVariant();
    if (index == m_pos && (m_state == State::Insert || (m_state == State::Edit && m_changed.at(column))))
        return m_buffer.at(column);
    return savedValue(index, column);
}

QVariant RecordSet::savedValue(int index, int column)
{
    if (index < 0 || index >= RecordCount())
        return QVariant();
    const int page = index / kPageSize;
    RowPage *rows = page == m_lastPage ? m_lastPagePointer : cachedPage(index);
    if (!rows || !rows->has(column)) {
        m_wanted |= column < 64 ? quint64(1) << column : ~quint64(0);
        rows = &loadPage(page);
    }
    m_lastPage = page;
    m_lastPagePointer = rows;
    return rows->value(index - page * kPageSize, column);
}

RowPage *RecordSet::cachedPage(int index)
{
    const auto it = m_pages.find(index / kPageSize);
    return it == m_pages.end() ? nullptr : &it->second;
}

void RecordSet::dropPages()
{
    m_pages.clear();
    m_lastPage = -1;
    m_lastPagePointer = nullptr;
}

RecordSet::Row RecordSet::row(int index)
{
    Row values(FieldCount());
    for (int c = 0; c < FieldCount(); ++c)
        values[c] = value(index, c);
    return values;
}

qint64 RecordSet::rowId(int index) const
{
    if (index < 0 || index >= RecordCount())
        return -1;
    return m_ids[size_t(index)];
}

RowPage &RecordSet::loadPage(int page)
{
    flushPending();
    m_lastPage = -1;
    m_lastPagePointer = nullptr;
    m_pages.erase(page);
    if (m_pages.size() >= kMaxPages)
        dropPages();
    const int start = page * kPageSize;
    const int end = std::min(RecordCount(), start + kPageSize);
    // The rows come back in rowid order; places says where each one goes.
    std::vector<std::pair<qint64, int>> places;
    places.reserve(size_t(end - start));
    for (int i = start; i < end; ++i)
        places.emplace_back(m_ids[size_t(i)], i - start);
    std::sort(places.begin(), places.end());

    QStringList columns{QStringLiteral("rowid")};
    for (int c = 0; c < FieldCount(); ++c) {
        if (c >= 64 || (m_wanted >> c) & 1)
            columns << schema::quoted(m_columns.at(c));
    }
    const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(columns.join(QLatin1Char(',')), schema::quoted(m_table));
    // Rows close together (the table's own order, a filter on a large class)
    // are read as one range; scattered ones (a sort) by their ids.
    const qint64 first = places.front().first, last = places.back().first;
    Statement *query = nullptr;
    if (last - first < 4 * qint64(places.size())) {
        auto it = m_rangeStatements.find(m_wanted);
        if (it == m_rangeStatements.end())
            it = m_rangeStatements.emplace(m_wanted, Statement(m_db->handle(), select + QStringLiteral("rowid BETWEEN ? AND ?"))).first;
        query = &it->second;
        query->bind(0, first);
        query->bind(1, last);
    } else {
        auto it = m_pageStatements.find(m_wanted);
        if (it == m_pageStatements.end()) {
            const QString marks = QStringLiteral("?") + QStringLiteral(",?").repeated(kPageSize - 1);
            it = m_pageStatements.emplace(m_wanted, Statement(m_db->handle(), select + QStringLiteral("rowid IN (%1)").arg(marks))).first;
        }
        query = &it->second;
        for (int i = 0; i < kPageSize; ++i)
            query->bind(i, places[size_t(i) < places.size() ? size_t(i) : 0].first);
    }
    RowPage rows(FieldCount(), end - start, m_wanted);
    try {
        auto at = places.begin();
        while (query->step()) {
            const qint64 id = query->int64(0);
            while (at != places.end() && at->first < id)
                ++at;
            if (at != places.end() && at->first == id)
                rows.load(at->second, *query, 1);
        }
    } catch (const Error &e) {
        query->reset();
        fail(e.message());
    }
    query->reset();
    // A row deleted by another program meanwhile reads as empty.
    return m_pages.emplace(page, std::move(rows)).first->second;
}

void RecordSet::Edit()
{
    checkActive();
    if (m_state != State::Browse)
        return;
    if (m_ids.empty() || m_pos < 0) {
        Append();
        return;
    }
    clearBuffer();
    m_state = State::Edit;
    notify();
}

// Empties the edit buffer, keeping its storage: the run edits every row.
void RecordSet::clearBuffer()
{
    // Only changed entries ever hold a value.
    if (m_buffer.size() != FieldCount() || m_changed.size() != FieldCount()) {
        m_buffer = Row(FieldCount());
        m_changed = QVector<bool>(FieldCount(), false);
    }
    for (int i = 0; i < FieldCount(); ++i) {
        if (m_changed.at(i)) {
            m_buffer[i] = QVariant();
            m_changed[i] = false;
        }
    }
    m_modified = false;
}

void RecordSet::Append()
{
    checkActive();
    checkBrowseMode();
    m_returnPos = m_pos;
    clearBuffer();
    m_state = State::Insert;
    m_pos = RecordCount();
    m_eof = m_bof = false;
    if (!m_batch)
        emit rowInserted(m_pos);
    emitCurrentChanged();
    notify();
}

void RecordSet::insertRow()
{
    flushPending();
    QStringList names, marks;
    QVariantList values;
    for (int i = 0; i < FieldCount(); ++i) {
        if (!m_changed.at(i))
            continue;
        names << schema::quoted(m_columns.at(i));
        marks << QStringLiteral("?");
        values << m_buffer.at(i);
    }
    const QString table = schema::quoted(m_table);
    Statement query(m_db->handle(),
                    names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                          .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (int i = 0; i < values.size(); ++i)
        query.bind(i, values.at(i));
    query.run();
    const qint64 id = m_db->lastInsertId();
    m_ids.push_back(id);
    const int index = RecordCount() - 1;
    if (RowPage *page = cachedPage(index); page && page->slotCount() == index % kPageSize) {
        Row saved = m_buffer;
        if (m_rowidColumn >= 0)
            saved[m_rowidColumn] = id;
        page->append(saved);
    }
}

void RecordSet::updateRow()
{
    quint64 mask = 0;
    QStringList sets;
    for (int i = 0; i < FieldCount(); ++i) {
        if (m_changed.at(i)) {
            mask |= quint64(1) << (i % 64);
        }
    }
    const qint64 id = m_ids[size_t(m_pos)];
    if (m_batch && FieldCount() <= 64) {
        if (m_pendingRows > 0 && mask != m_pendingMask)
            flushPending();
        m_pendingMask = mask;
        m_pendingValues << id;
        for (int i = 0; i < FieldCount(); ++i) {
            if (m_changed.at(i))
                m_pendingValues << m_buffer.at(i);
        }
        if (++m_pendingRows == kGroupRows)
            flushPending();
    } else {
        // Statements are kept per set of changed columns.
        auto it = m_updateStatements.find(mask);
        if (it == m_updateStatements.end() || FieldCount() > 64) {
            for (int i = 0; i < FieldCount(); ++i) {
                if (m_changed.at(i))
                    sets << schema::quoted(m_columns.at(i)) + QStringLiteral(" = ?");
            }
            m_updateStatements.erase(mask);
            it = m_updateStatements
                     .emplace(mask, Statement(m_db->handle(), QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                                                                  .arg(schema::quoted(m_table), sets.join(QStringLiteral(", ")))))
                     .first;
        }
        Statement &query = it->second;
        int bound = 0;
        for (int i = 0; i < FieldCount(); ++i) {
            if (m_changed.at(i))
                query.bind(bound++, m_buffer.at(i));
        }
        query.bind(bound, id);
        query.run();
        query.reset();
        if (query.changes() != 1)
            throw Error(QStringLiteral("找不到要保存的记录（编号 %1），它可能已被另一程序删除").arg(id));
    }
    if (RowPage *page = cachedPage(m_pos)) {
        for (int i = 0; i < FieldCount(); ++i) {
            if (m_changed.at(i))
                page->setValue(m_pos % kPageSize, i, m_buffer.at(i));
        }
    }
}

void RecordSet::flushPending()
{
    if (m_pendingRows == 0)
        return;
    QStringList names, sets;
    for (int i = 0; i < FieldCount(); ++i) {
        if (m_pendingMask & (quint64(1) << i)) {
            names << QStringLiteral("c%1").arg(i);
            sets << QStringLiteral("%1 = v.c%2").arg(schema::quoted(m_columns.at(i))).arg(i);
        }
    }
    const auto build = [&](int rows) {
        const QString tuple = QLatin1Char('(') + QStringLiteral("?,").repeated(names.size()) + QStringLiteral("?)");
        return Statement(m_db->handle(),
                         QStringLiteral("WITH v(id, %1) AS (VALUES %2) UPDATE %3 SET %4 FROM v WHERE %3.rowid = v.id")
                             .arg(names.join(QLatin1Char(',')), (tuple + QLatin1Char(',')).repeated(rows - 1) + tuple,
                                  schema::quoted(m_table), sets.join(QStringLiteral(", "))));
    };
    const int rows = m_pendingRows;
    const QVariantList &values = m_pendingValues;
    m_pendingRows = 0;
    const auto emptied = qScopeGuard([this] { m_pendingValues.resize(0); });
    try {
        std::optional<Statement> partial;
        Statement *query = nullptr;
        if (rows == kGroupRows) {
            auto it = m_groupStatements.find(m_pendingMask);
            if (it == m_groupStatements.end())
                it = m_groupStatements.emplace(m_pendingMask, build(rows)).first;
            query = &it->second;
        } else {
            partial.emplace(build(rows));
            query = &*partial;
        }
        for (int i = 0; i < values.size(); ++i)
            query->bind(i, values.at(i));
        query->run();
        query->reset();
        if (query->changes() != rows)
            throw Error(QStringLiteral("找不到要保存的记录，它们可能已被另一程序删除"));
    } catch (const Error &e) {
        // The group was not written: what the view shows must come from the file again.
        dropPages();
        fail(e.message());
    }
}

void RecordSet::Post()
{
    checkEditing();
    try {
        if (m_state == State::Insert)
            insertRow();
        else if (m_modified)
            updateRow();
    } catch (const Error &e) {
        fail(e.message());
    }
    m_state = State::Browse;
    m_modified = false;
    m_eof = false;
    emitRowChanged(m_pos);
    notify();
}

void RecordSet::Cancel()
{
    if (m_state == State::Edit) {
        m_state = State::Browse;
        m_modified = false;
        m_buffer.clear();
        emitRowChanged(m_pos);
        notify();
    } else if (m_state == State::Insert) {
        const int at = m_pos;
        m_state = State::Browse;
        m_modified = false;
        m_buffer.clear();
        m_pos = m_ids.empty() ? -1 : std::clamp(m_returnPos, 0, RecordCount() - 1);
        m_eof = m_bof = m_ids.empty();
        if (!m_batch)
            emit rowRemoved(at);
        emitCurrentChanged();
        notify();
    }
}

void RecordSet::UpdateRecord()
{
    checkEditing();
}

void RecordSet::Delete()
{
    checkActive();
    if (m_state == State::Insert) {
        Cancel();
        return;
    }
    if (m_ids.empty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    Cancel();
    const int at = m_pos;
    const qint64 id = m_ids[size_t(at)];
    try {
        flushPending();
        Statement query(m_db->handle(), QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(schema::quoted(m_table)));
        query.bind(0, id);
        query.run();
    } catch (const Error &e) {
        fail(e.message());
    }
    m_ids.erase(m_ids.begin() + at);
    dropPages();
    if (!m_batch)
        emit rowRemoved(at);
    m_pos = -2; // force the notification below
    const bool empty = m_ids.empty();
    setCursor(empty ? -1 : std::min(at, RecordCount() - 1), empty, empty);
}

void RecordSet::Refresh()
{
    checkActive();
    checkBrowseMode();
    const qint64 keep = rowId(m_pos);
    try {
        requery(keep);
    } catch (const Error &e) {
        fail(e.message());
    }
}

void RecordSet::setFilter(const QString &text)
{
    if (!Active() || !m_filtered) {
        m_filter = text;
        return;
    }
    checkBrowseMode();
    const QString old = m_filter;
    m_filter = text;
    try {
        requery(rowId(m_pos));
    } catch (const Error &e) {
        m_filter = old;
        rethrow(e);
    }
}

void RecordSet::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    if (!Active()) {
        m_filtered = on;
        return;
    }
    checkBrowseMode();
    m_filtered = on;
    try {
        requery(rowId(m_pos));
    } catch (const Error &e) {
        m_filtered = !on;
        rethrow(e);
    }
}

void RecordSet::setSort(const QString &text)
{
    std::optional<SortText> sort;
    try {
        sort = parseSort(text);
    } catch (const Error &e) {
        fail(e.message());
    }
    if (!Active()) {
        m_sort = text;
        return;
    }
    if (sort && fieldIndex(sort->column) < 0)
        fail(QStringLiteral("Field '%1' not found").arg(sort->column));
    checkBrowseMode();
    const QString old = m_sort;
    m_sort = text;
    try {
        requery(rowId(m_pos));
    } catch (const Error &e) {
        m_sort = old;
        rethrow(e);
    }
}

void RecordSet::beginBatch()
{
    checkActive();
    if (m_batch)
        return;
    try {
        m_db->begin();
    } catch (const Error &e) {
        fail(e.message());
    }
    m_batch = true;
}

void RecordSet::endBatch()
{
    if (!m_batch)
        return;
    // Rows written before a failed group are still committed; the failure is
    // reported after that.
    std::optional<Error> unsaved;
    try {
        flushPending();
    } catch (const Error &e) {
        unsaved = e;
    }
    m_batch = false;
    try {
        m_db->commit();
    } catch (const Error &e) {
        m_db->rollback();
        dropPages();
        emit valuesChanged();
        notify();
        fail(e.message());
    }
    emit valuesChanged();
    emit currentChanged(m_pos);
    notify();
    if (unsaved)
        throw *unsaved;
}

} // namespace store
