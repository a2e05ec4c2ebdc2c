// The record set's column values, read a page of rows at a time.
#include "recordset.h"

#include "store/base/error.h"
#include "store/engine/tableaccess.h"

namespace store {

QVariant RecordSet::currentValue(int column)
{
    return value(m_pos, column);
}

bool RecordSet::hasRow(int index)
{
    // A negative index is refused before the cast, since size_t(-1) would ask for an enormous row
    // count.
    if (index < 0)
        return false;
    // In a view read as it goes, this may read several pages before the count can be compared.
    readRowsUpTo(size_t(index) + 1);
    return index < rowCount();
}

QVariant RecordSet::value(int index, int column)
{
    if (column < 0 || column >= columnCount())
        return QVariant();
    // A row being added has no saved values, so its columns come from the buffer; an edited row
    // takes just its changed columns from there.
    if (index == m_pos && (m_state == State::Insert || (m_state == State::Edit && m_changed.at(column))))
        return m_buffer.at(column);
    return savedValue(index, column);
}

QVariant RecordSet::savedValue(int index, int column)
{
    if (index < 0 || index >= rowCount())
        return QVariant();
    const int page = index / TableAccess::kPageRows;
    RowPage *rows = page == m_lastPage ? m_lastPagePointer : cachedPage(index);
    if (!rows || !rows->has(column)) {
        // Columns 0 to 63 have a bit each: column 3 adds 8. A higher column sets all bits, as a
        // shift by 64 or more is undefined. Bits are added to those wanted before, so the page
        // loaded anew keeps the earlier columns too.
        m_wanted |= column < 64 ? quint64(1) << column : ~quint64(0);
        rows = &loadPage(page);
    }
    m_lastPage = page;
    m_lastPagePointer = rows;
    return rows->value(index - page * TableAccess::kPageRows, column);
}

void RecordSet::willRead(const QList<int> &columns)
{
    for (const int column : columns) {
        if (column >= 0)
            m_wanted |= column < 64 ? quint64(1) << column : ~quint64(0);
    }
}

RowPage *RecordSet::cachedPage(int index)
{
    const auto it = m_pages.find(index / TableAccess::kPageRows);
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
    Row values(columnCount());
    for (int c = 0; c < columnCount(); ++c)
        values[c] = value(index, c);
    return values;
}

qint64 RecordSet::rowId(int index)
{
    if (index < 0 || index >= rowCount())
        return -1;
    return idAt(size_t(index));
}

RowPage &RecordSet::loadPage(int page)
{
    // Queued updates must reach the table first, or the page would be read with their old values.
    flushQueued();
    m_lastPage = -1;
    m_lastPagePointer = nullptr;
    // The page may be cached without the wanted column, and emplace would leave that old entry in
    // place.
    m_pages.erase(page);
    if (m_pages.size() >= kMaxPages)
        dropPages();
    const size_t start = size_t(page) * TableAccess::kPageRows;
    const size_t count = std::min(size_t(rowCount()), start + TableAccess::kPageRows) - start;
    // This may read the ids again and reset m_idsLetGo, so it has to come before the subtraction
    // below.
    idAt(start); // its ids are there
    try {
        return m_pages.emplace(page, m_table->readPage(m_ids, start - m_idsLetGo, count, m_wanted)).first->second;
    } catch (const Error &e) {
        fail(e.message());
    }
}

} // namespace store
