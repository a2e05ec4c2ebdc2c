// The record set's column values, read a page of rows at a time.
#include "recordset.h"

#include "database.h"
#include "error.h"
#include "schema.h"

namespace store {

QVariant RecordSet::currentValue(int column)
{
    return value(m_pos, column);
}

QVariant RecordSet::value(int index, int column)
{
    if (column < 0 || column >= columnCount())
        return QVariant();
    if (index == m_pos && (m_state == State::Insert || (m_state == State::Edit && m_changed.at(column))))
        return m_buffer.at(column);
    return savedValue(index, column);
}

QVariant RecordSet::savedValue(int index, int column)
{
    if (index < 0 || index >= rowCount())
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
    Row values(columnCount());
    for (int c = 0; c < columnCount(); ++c)
        values[c] = value(index, c);
    return values;
}

qint64 RecordSet::rowId(int index) const
{
    if (index < 0 || index >= rowCount())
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
    const int end = std::min(rowCount(), start + kPageSize);
    // The rows come back in rowid order; places says where each one goes.
    std::vector<std::pair<qint64, int>> places;
    places.reserve(size_t(end - start));
    for (int i = start; i < end; ++i)
        places.emplace_back(m_ids[size_t(i)], i - start);
    std::sort(places.begin(), places.end());

    // The statements are made once per set of wanted columns.
    const auto select = [this] {
        QStringList columns{QStringLiteral("rowid")};
        for (int c = 0; c < columnCount(); ++c) {
            if (c >= 64 || (m_wanted >> c) & 1)
                columns << schema::quoted(m_columns.at(c));
        }
        return QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(columns.join(QLatin1Char(',')), schema::quoted(m_table));
    };
    // Rows close together (the table's own order, a filter on a large class)
    // are read as one range; scattered ones (a sort) by their ids.
    const qint64 first = places.front().first, last = places.back().first;
    Statement *query = nullptr;
    if (last - first < 4 * qint64(places.size())) {
        auto it = m_rangeStatements.find(m_wanted);
        if (it == m_rangeStatements.end())
            it = m_rangeStatements.emplace(m_wanted, Statement(m_db->handle(), select() + QStringLiteral("rowid BETWEEN ? AND ?"))).first;
        query = &it->second;
        query->bind(0, first);
        query->bind(1, last);
    } else {
        auto it = m_pageStatements.find(m_wanted);
        if (it == m_pageStatements.end()) {
            const QString marks = QStringLiteral("?") + QStringLiteral(",?").repeated(kPageSize - 1);
            it = m_pageStatements.emplace(m_wanted, Statement(m_db->handle(), select() + QStringLiteral("rowid IN (%1)").arg(marks))).first;
        }
        query = &it->second;
        for (int i = 0; i < kPageSize; ++i)
            query->bind(i, places[size_t(i) < places.size() ? size_t(i) : 0].first);
    }
    RowPage rows(columnCount(), end - start, m_wanted);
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

} // namespace store
