// The record set's rows shown: the filter, the sort, and the rows of a
// forward-only view read as the cursor reaches them.
#include "recordset.h"

#include "store/base/error.h"
#include "store/base/keptmessages.h"
#include "store/base/schema.h"
#include "store/engine/tableaccess.h"

#include <limits>

namespace store {

// Joins the fixed condition with the filter, which counts just while m_filtered is set. A filter
// text that could not be parsed is reported here, when the rows are needed, not when it was set.
QList<ColumnCondition> RecordSet::conditions() const
{
    QList<ColumnCondition> equal;
    if (m_where)
        equal.append({fieldIndex(m_where->column), m_where->value, m_where->notEqual});
    if (m_filtered && !m_filterFault.isEmpty())
        fail(m_filterFault);
    if (m_filtered && m_condition) {
        const int index = fieldIndex(m_condition->column);
        if (index < 0)
            fail(kept::fieldNotFound(m_condition->column));
        equal.append({index, m_condition->value, m_condition->notEqual});
    }
    return equal;
}

// Rebuilds the row list and puts the cursor on keepId, or on the first row when keepId is negative
// or no longer in the view. Conditions and sort column are checked before the old ids are dropped,
// so an unknown column leaves the rows as they were.
void RecordSet::requery(qint64 keepId)
{
    flushQueued();
    const QList<ColumnCondition> equal = conditions();
    SortOrder order;
    if (m_order) {
        order.column = fieldIndex(m_order->column);
        if (order.column < 0)
            fail(kept::fieldNotFound(m_order->column));
        order.descending = m_order->descending;
        // The orders users expect: classes youngest first, birth months by
        // date, numbers by value, texts in pinyin.
        const QString &name = m_table->columns().at(order.column);
        order.kind = m_table->isNumeric(order.column) ? SortKind::Number
                     : name == schema::kClass         ? SortKind::Class
                     : name == schema::kBirth         ? SortKind::Birth
                                                      : SortKind::Text;
        if (order.kind == SortKind::Class)
            order.classOrder = schema::classNames();
    }
    dropPages();
    forgetIds();
    // Reading page by page works just in id order and from the start: a sort, or a row to find
    // again, needs the whole id list.
    if (m_forwardOnly && !m_order && keepId < 0) {
        m_allRowsRead = false;
        readRowsUpTo(1);
    } else {
        std::vector<qint64> ids = m_table->rowIds(equal, order);
        m_ids.swap(ids);
        m_allRowsRead = true;
    }
    int pos = idsEmpty() ? -1 : 0;
    if (keepId >= 0) {
        for (size_t i = 0; i < m_ids.size(); ++i) {
            if (m_ids[i] == keepId) {
                pos = int(i);
                break;
            }
        }
    }
    m_pos = pos;
    m_eof = m_bof = idsEmpty();
    // Ids, cursor and end flags are set by now, so a slot that reads rows at once meets the new
    // view.
    emit reset();
    emitCurrentChanged();
    notify();
}

// Each pass adds one page of ids and keeps the values read with them, until count rows are known
// or the view ends.
void RecordSet::readRowsUpTo(size_t count)
{
    while (!m_allRowsRead && size_t(rowCount()) < count) {
        flushQueued();
        const int page = rowCount() / TableAccess::kPageRows;
        // The next page starts after the last id read, so the ids let go of below must leave that
        // one in place.
        const qint64 after = m_ids.empty() ? m_idsAfter : m_ids.back();
        // The pages walked past: all but the one before this.
        constexpr size_t kKeptIds = 2 * TableAccess::kPageRows;
        if (m_forwardOnly && m_letGoOfIds && m_ids.size() >= kKeptIds) {
            // With two pages of ids held, one page is let go and one stays. m_idsLetGo grows by
            // the same number, so row numbers do not shift: after 300 ids let go, row 350 is
            // m_ids[50].
            const size_t letGo = m_ids.size() - kKeptIds + TableAccess::kPageRows;
            m_ids.erase(m_ids.begin(), m_ids.begin() + qsizetype(letGo));
            m_idsLetGo += letGo;
        }
        try {
            RowPage rows = m_table->readNext(after, m_lastId, conditions(), TableAccess::kPageRows, m_wanted, m_ids);
            // A short page marks the end. When the rows fill their last page exactly, one more
            // read, which finds nothing, is needed to learn it.
            m_allRowsRead = rows.slotCount() < TableAccess::kPageRows;
            if (m_pages.size() >= kMaxPages)
                dropPages();
            // The remembered pointer may belong to the page replaced below, so it is cleared
            // first.
            m_lastPage = -1;
            m_lastPagePointer = nullptr;
            m_pages.insert_or_assign(page, std::move(rows));
        } catch (const Error &e) {
            fail(e.message());
        }
    }
}

qint64 RecordSet::idAt(size_t index)
{
    if (index < m_idsLetGo) {
        // Gone back to rows let go of: the rows read so far are read again,
        // and kept from now on.
        const size_t count = size_t(rowCount());
        // The count is taken before this call, which empties the list, and m_letGoOfIds is cleared
        // after it, because forgetIds sets it again.
        forgetIds();
        m_allRowsRead = false;
        m_letGoOfIds = false;
        readRowsUpTo(count);
    }
    return m_ids[index - m_idsLetGo];
}

void RecordSet::forgetIds()
{
    m_ids.clear();
    m_idsLetGo = 0;
    m_letGoOfIds = true;
}

// Applies a change of filter or sort and queries again, staying on the current row where it is
// still shown. If the query fails, the old settings are put back before the error is passed on. A
// closed set just takes the new settings.
template<typename Change>
void RecordSet::changeView(Change change)
{
    const QString filter = m_filter, fault = m_filterFault, sort = m_sort;
    const std::optional<Condition> condition = m_condition;
    const std::optional<SortText> order = m_order;
    const bool filtered = m_filtered;
    const bool apply = isActive();
    if (apply)
        checkBrowseMode();
    change();
    if (!apply)
        return;
    try {
        requery(rowId(m_pos));
    } catch (const Error &e) {
        m_filter = filter;
        m_filterFault = fault;
        m_sort = sort;
        m_condition = condition;
        m_order = order;
        m_filtered = filtered;
        fail(e.message());
    }
}

void RecordSet::applyFilter(const QString &text, const std::optional<Condition> &condition, const QString &fault)
{
    const auto assign = [&] {
        m_filter = text;
        m_condition = condition;
        m_filterFault = fault;
    };
    // A filter that is switched off changes nothing shown.
    if (isActive() && !m_filtered)
        assign();
    else
        changeView(assign);
}

// A text that cannot be parsed is no error yet: it is stored with its fault and no condition, and
// conditions() fails with it once the filter is on. Blank text clears both.
void RecordSet::setFilter(const QString &text)
{
    std::optional<Condition> condition;
    QString fault;
    if (!text.trimmed().isEmpty()) {
        try {
            condition = parseFilter(text);
        } catch (const Error &e) {
            fault = e.message();
        }
    }
    applyFilter(text, condition, fault);
}

// The first bound is left out and the last included: after 100 and last 200 give ids 101 to 200.
// An open view starts again at its first row.
void RecordSet::setIdRange(qint64 after, qint64 last)
{
    m_idsAfter = after;
    m_lastId = last;
    if (!isActive())
        return;
    checkBrowseMode();
    requery(-1);
}

void RecordSet::setFilter(const Condition &condition)
{
    applyFilter(filterText(condition.column, condition.value, condition.notEqual), condition, QString());
}

void RecordSet::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    changeView([&] { m_filtered = on; });
}

void RecordSet::applySort(const QString &text, const std::optional<SortText> &sort)
{
    // Checked before changeView, so an unknown column is refused without a new query.
    if (isActive() && sort && fieldIndex(sort->column) < 0)
        fail(kept::fieldNotFound(sort->column));
    changeView([&] {
        m_sort = text;
        m_order = sort;
    });
}

void RecordSet::setSort(const QString &text)
{
    std::optional<SortText> sort;
    try {
        sort = parseSort(text);
    } catch (const Error &e) {
        // Unlike a filter, a sort text that cannot be parsed is refused here, and the current sort
        // stays.
        fail(e.message());
    }
    applySort(text, sort);
}

void RecordSet::setSort(const std::optional<SortText> &sort)
{
    applySort(sort ? sort->column + (sort->descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) : QString(), sort);
}

} // namespace store
