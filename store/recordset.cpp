#include "recordset.h"

#include "database.h"
#include "error.h"
#include "schema.h"

#include <QLocale>
#include <QSqlError>

#include <cmath>

namespace store {

namespace {

constexpr int kPageSize = 256;
constexpr int kCacheLimit = 64 * kPageSize;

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
    return m_set->currentRow().value(m_index);
}

bool Field::IsNull() const
{
    return Value().isNull();
}

QString Field::AsString() const
{
    const QVariant v = Value();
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
        m_pageQuery.reset();
        m_updateQueries.clear();
        m_emptyRow = Row(FieldCount());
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
        m_db->rollback();
    }
    m_state = State::Inactive;
    m_ids.clear();
    m_cache.clear();
    m_buffer.clear();
    m_modified = false;
    m_pageQuery.reset();
    m_updateQueries.clear();
    m_pos = -1;
    m_eof = m_bof = true;
    emit reset();
    notify();
}

int RecordSet::fieldIndex(const QString &name) const
{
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

QString RecordSet::orderBy(const SortText &sort) const
{
    const int index = fieldIndex(sort.column);
    const QString c = schema::quoted(m_columns.at(index));
    const QString dir = sort.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    QStringList keys;
    if (m_numeric.at(index)) {
        // NULL sorts first ascending; a text in a number column after the numbers.
        keys << c + dir;
    } else {
        keys << QStringLiteral("(%1 IS NOT NULL AND %1 <> '')").arg(c) + dir;
        if (m_columns.at(index) == schema::kClass) {
            QString byClass = QStringLiteral("CASE %1").arg(c);
            const QStringList &classes = schema::classNames();
            for (int i = 0; i < classes.size(); ++i)
                byClass += QStringLiteral(" WHEN '%1' THEN %2").arg(classes.at(i)).arg(i);
            keys << byClass + QStringLiteral(" ELSE %1 END").arg(classes.size()) + dir;
        } else if (m_columns.at(index) == schema::kBirth) {
            keys << QStringLiteral("CAST(%1 AS INTEGER)").arg(c) + dir;
            keys << QStringLiteral("CASE WHEN instr(%1, '-') > 0 THEN CAST(substr(%1, instr(%1, '-') + 1) AS INTEGER) "
                                   "ELSE 0 END")
                            .arg(c)
                        + dir;
        }
        keys << QStringLiteral("zhkey(%1)").arg(c) + dir;
    }
    keys << QStringLiteral("rowid");
    return keys.join(QStringLiteral(", "));
}

void RecordSet::requery(qint64 keepId)
{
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

    QString sql = QStringLiteral("SELECT rowid FROM %1").arg(schema::quoted(m_table));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ") + (sort ? orderBy(*sort) : QStringLiteral("rowid"));

    QSqlQuery query = m_db->prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    m_db->exec(query);
    std::vector<qint64> ids;
    while (query.next())
        ids.push_back(query.value(0).toLongLong());

    m_ids.swap(ids);
    m_cache.clear();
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

RecordSet::Row RecordSet::currentRow()
{
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer;
    if (m_pos < 0 || m_pos >= RecordCount())
        return m_emptyRow;
    return fetch(m_pos);
}

RecordSet::Row RecordSet::row(int index)
{
    if (index == m_pos && (m_state == State::Edit || m_state == State::Insert))
        return m_buffer;
    if (index < 0 || index >= RecordCount())
        return m_emptyRow;
    return fetch(index);
}

qint64 RecordSet::rowId(int index) const
{
    if (index < 0 || index >= RecordCount())
        return -1;
    return m_ids[size_t(index)];
}

RecordSet::Row RecordSet::fetch(int index)
{
    const qint64 id = m_ids[size_t(index)];
    if (const auto it = m_cache.constFind(id); it != m_cache.constEnd())
        return *it;
    if (m_cache.size() > kCacheLimit)
        m_cache.clear();
    if (!m_pageQuery) {
        QStringList marks;
        for (int i = 0; i < kPageSize; ++i)
            marks << QStringLiteral("?");
        m_pageQuery = std::make_unique<QSqlQuery>(
            m_db->prepare(QStringLiteral("SELECT rowid, * FROM %1 WHERE rowid IN (%2)")
                              .arg(schema::quoted(m_table), marks.join(QLatin1Char(',')))));
    }
    const int start = index - index % kPageSize;
    const int end = std::min(RecordCount(), start + kPageSize);
    QSqlQuery &query = *m_pageQuery;
    for (int i = 0; i < kPageSize; ++i)
        query.bindValue(i, m_ids[size_t(start + i < end ? start + i : start)]);
    try {
        m_db->exec(query);
    } catch (const Error &e) {
        fail(e.message());
    }
    const int columns = FieldCount();
    while (query.next()) {
        Row values(columns);
        for (int c = 0; c < columns; ++c)
            values[c] = query.value(c + 1);
        m_cache.insert(query.value(0).toLongLong(), values);
    }
    query.finish();
    // A row deleted by another program meanwhile reads as empty.
    return m_cache.value(id, m_emptyRow);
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
    m_buffer = fetch(m_pos);
    m_changed = QVector<bool>(FieldCount(), false);
    m_modified = false;
    m_state = State::Edit;
    notify();
}

void RecordSet::Append()
{
    checkActive();
    checkBrowseMode();
    m_returnPos = m_pos;
    m_buffer = Row(FieldCount());
    m_changed = QVector<bool>(FieldCount(), false);
    m_modified = false;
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
    QSqlQuery query = m_db->prepare(
        names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    m_db->exec(query);
    const qint64 id = query.lastInsertId().toLongLong();
    if (m_rowidColumn >= 0)
        m_buffer[m_rowidColumn] = id;
    m_ids.push_back(id);
    m_cache.insert(id, m_buffer);
}

void RecordSet::updateRow()
{
    quint64 mask = 0;
    QStringList sets;
    for (int i = 0; i < FieldCount(); ++i) {
        if (m_changed.at(i)) {
            mask |= quint64(1) << (i % 64);
            sets << schema::quoted(m_columns.at(i)) + QStringLiteral(" = ?");
        }
    }
    // Statements are kept per set of changed columns: the evaluation run
    // writes the same two columns of every row.
    const bool reusable = FieldCount() <= 64;
    auto it = reusable ? m_updateQueries.find(mask) : m_updateQueries.end();
    if (it == m_updateQueries.end()) {
        QSqlQuery query = m_db->prepare(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?")
                                            .arg(schema::quoted(m_table), sets.join(QStringLiteral(", "))));
        it = m_updateQueries.insert(reusable ? mask : ~quint64(0), query);
    }
    QSqlQuery &query = *it;
    int bound = 0;
    for (int i = 0; i < FieldCount(); ++i) {
        if (m_changed.at(i))
            query.bindValue(bound++, m_buffer.at(i));
    }
    const qint64 id = m_ids[size_t(m_pos)];
    query.bindValue(bound, id);
    m_db->exec(query);
    if (query.numRowsAffected() != 1)
        throw Error(QStringLiteral("找不到要保存的记录（编号 %1），它可能已被另一程序删除").arg(id));
    m_cache.insert(id, m_buffer);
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
    m_buffer.clear();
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
        QSqlQuery query = m_db->prepare(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(schema::quoted(m_table)));
        query.bindValue(0, id);
        m_db->exec(query);
    } catch (const Error &e) {
        fail(e.message());
    }
    m_ids.erase(m_ids.begin() + at);
    m_cache.remove(id);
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
    m_batch = false;
    try {
        m_db->commit();
    } catch (const Error &e) {
        m_db->rollback();
        m_cache.clear();
        emit valuesChanged();
        notify();
        fail(e.message());
    }
    emit valuesChanged();
    emit currentChanged(m_pos);
    notify();
}

} // namespace store
