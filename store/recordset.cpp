// The record set: opening, the rows shown (filter and sort) and the cursor.
#include "recordset.h"

#include "database.h"
#include "error.h"
#include "keptmessages.h"
#include "schema.h"
#include "table.h"

namespace store {

RecordSet::RecordSet(Database *db, const QString &name, QObject *parent)
    : QObject(parent), m_db(db), m_name(name)
{
}

RecordSet::~RecordSet() = default;

void RecordSet::fail(const QString &message) const
{
    // A failure passed up through several operations keeps one name in front.
    if (message.startsWith(kept::dataSetError(m_name, QString())))
        throw Error(message, true);
    throwDataSetError(m_name, message);
}

void RecordSet::checkActive() const
{
    if (!isActive())
        fail(kept::closedDataSet());
}

void RecordSet::checkEditing() const
{
    checkActive();
    if (m_state != State::Edit && m_state != State::Insert)
        fail(kept::notEditing());
}

bool RecordSet::quiet() const
{
    return m_batch || m_quietWalks > 0;
}

void RecordSet::notify()
{
    if (!quiet())
        emit dataChange();
}

void RecordSet::emitRowChanged(int index)
{
    if (!quiet())
        emit rowChanged(index);
}

void RecordSet::emitCurrentChanged()
{
    if (!quiet())
        emit currentChanged(m_pos);
}

void RecordSet::beginQuietWalk()
{
    ++m_quietWalks;
}

void RecordSet::endQuietWalk()
{
    if (m_quietWalks > 0 && --m_quietWalks == 0 && !m_batch) {
        emit currentChanged(m_pos);
        emit dataChange();
    }
}

void RecordSet::setDatabase(Database *db)
{
    close();
    m_db = db;
}

void RecordSet::setSql(const QString &text)
{
    close();
    m_sql = text;
}

void RecordSet::open()
{
    if (isActive())
        return;
    if (!m_db)
        fail(QStringLiteral("没有打开的数据库"));
    try {
        const SelectText select = parseSelect(m_sql);
        m_table = std::make_unique<Table>(*m_db, select.table);
        m_where = select.where;
        if (m_where && fieldIndex(m_where->column) < 0)
            fail(kept::fieldNotFound(m_where->column));
        m_wanted = 0;
        m_state = State::Browse;
        requery(-1);
    } catch (const Error &e) {
        m_state = State::Inactive;
        m_table.reset();
        fail(e.message());
    }
}

void RecordSet::close()
{
    if (!isActive())
        return;
    if (m_batch) {
        m_batch = false;
        m_table->dropQueued();
        m_db->rollback();
    }
    m_state = State::Inactive;
    m_ids.clear();
    dropPages();
    m_buffer.clear();
    m_modified = false;
    m_table.reset();
    m_pos = -1;
    m_eof = m_bof = true;
    emit reset();
    notify();
}

int RecordSet::fieldIndex(const QString &name) const
{
    return m_table ? m_table->columnIndex(name) : -1;
}

int RecordSet::columnCount() const
{
    return m_table ? m_table->columnCount() : 0;
}

const QStringList &RecordSet::fieldNames() const
{
    static const QStringList none;
    return m_table ? m_table->columns() : none;
}

Field RecordSet::field(const QString &name)
{
    const int index = fieldIndex(name);
    if (index < 0)
        fail(kept::fieldNotFound(name));
    return Field(this, index);
}

Field RecordSet::fieldAt(int index)
{
    if (index < 0 || index >= columnCount())
        fail(kept::indexOutOfBounds(index));
    return Field(this, index);
}

int RecordSet::rowCount() const
{
    return int(m_ids.size());
}

void RecordSet::requery(qint64 keepId)
{
    flushQueued();
    QList<Table::ColumnCondition> equal;
    if (m_where)
        equal.append({fieldIndex(m_where->column), m_where->value, m_where->notEqual});
    if (m_filtered && !m_filter.trimmed().isEmpty()) {
        const Condition filter = parseFilter(m_filter);
        const int index = fieldIndex(filter.column);
        if (index < 0)
            fail(kept::fieldNotFound(filter.column));
        equal.append({index, filter.value, filter.notEqual});
    }
    const auto sort = parseSort(m_sort);
    const int sortColumn = sort ? fieldIndex(sort->column) : -1;
    if (sort && sortColumn < 0)
        fail(kept::fieldNotFound(sort->column));
    std::vector<qint64> ids = m_table->rowIds(equal, sortColumn, sort && sort->descending);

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
            post();
        else
            cancel();
    }
}

void RecordSet::first()
{
    checkActive();
    checkBrowseMode();
    const bool empty = m_ids.empty();
    setCursor(empty ? -1 : 0, empty, true);
}

void RecordSet::next()
{
    checkActive();
    checkBrowseMode();
    if (m_pos + 1 < rowCount())
        setCursor(m_pos + 1, false, false);
    else
        m_eof = true;
}

void RecordSet::prior()
{
    checkActive();
    checkBrowseMode();
    if (m_pos > 0)
        setCursor(m_pos - 1, false, false);
    else
        m_bof = true;
}

void RecordSet::last()
{
    checkActive();
    checkBrowseMode();
    const bool empty = m_ids.empty();
    setCursor(rowCount() - 1, true, empty);
}

void RecordSet::moveTo(int index)
{
    checkActive();
    if (index < 0 || index >= rowCount() || index == m_pos)
        return;
    checkBrowseMode();
    setCursor(std::min(index, rowCount() - 1), false, false);
}

void RecordSet::setFilter(const QString &text)
{
    if (!isActive() || !m_filtered) {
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
        fail(e.message());
    }
}

void RecordSet::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    if (!isActive()) {
        m_filtered = on;
        return;
    }
    checkBrowseMode();
    m_filtered = on;
    try {
        requery(rowId(m_pos));
    } catch (const Error &e) {
        m_filtered = !on;
        fail(e.message());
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
    if (!isActive()) {
        m_sort = text;
        return;
    }
    if (sort && fieldIndex(sort->column) < 0)
        fail(kept::fieldNotFound(sort->column));
    checkBrowseMode();
    const QString old = m_sort;
    m_sort = text;
    try {
        requery(rowId(m_pos));
    } catch (const Error &e) {
        m_sort = old;
        fail(e.message());
    }
}

} // namespace store
