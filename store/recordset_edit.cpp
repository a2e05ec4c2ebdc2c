// The record set's edit buffer and saves, one row at a time or in batches.
#include "recordset.h"
#include "keptmessages.h"

#include "database.h"
#include "error.h"
#include "schema.h"

#include <QScopeGuard>

namespace store {

void RecordSet::edit()
{
    checkActive();
    if (m_state != State::Browse)
        return;
    if (m_ids.empty() || m_pos < 0) {
        append();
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
    if (m_buffer.size() != columnCount() || m_changed.size() != columnCount()) {
        m_buffer = Row(columnCount());
        m_changed = QVector<bool>(columnCount(), false);
    }
    for (int i = 0; i < columnCount(); ++i) {
        if (m_changed.at(i)) {
            m_buffer[i] = QVariant();
            m_changed[i] = false;
        }
    }
    m_modified = false;
}

void RecordSet::setBufferValue(int column, const QVariant &value)
{
    m_buffer[column] = value;
    m_changed[column] = true;
    m_modified = true;
    emitRowChanged(m_pos);
    notify();
}

void RecordSet::append()
{
    checkActive();
    checkBrowseMode();
    m_returnPos = m_pos;
    clearBuffer();
    m_state = State::Insert;
    m_pos = rowCount();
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
    for (int i = 0; i < columnCount(); ++i) {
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
    const int index = rowCount() - 1;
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
    for (int i = 0; i < columnCount(); ++i) {
        if (m_changed.at(i))
            mask |= quint64(1) << (i % 64);
    }
    const qint64 id = m_ids[size_t(m_pos)];
    if (m_batch && columnCount() <= 64) {
        if (m_pendingRows > 0 && mask != m_pendingMask)
            flushPending();
        m_pendingMask = mask;
        m_pendingValues << id;
        for (int i = 0; i < columnCount(); ++i) {
            if (m_changed.at(i))
                m_pendingValues << m_buffer.at(i);
        }
        if (++m_pendingRows == kGroupRows)
            flushPending();
    } else {
        // Statements are kept per set of changed columns.
        auto it = m_updateStatements.find(mask);
        if (it == m_updateStatements.end() || columnCount() > 64) {
            QStringList sets;
            for (int i = 0; i < columnCount(); ++i) {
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
        for (int i = 0; i < columnCount(); ++i) {
            if (m_changed.at(i))
                query.bind(bound++, m_buffer.at(i));
        }
        query.bind(bound, id);
        query.run();
        query.reset();
        if (query.changes() != 1)
            throw Error(missingRowsMessage(QStringLiteral("编号 %1").arg(id)));
    }
    if (RowPage *page = cachedPage(m_pos)) {
        for (int i = 0; i < columnCount(); ++i) {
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
    for (int i = 0; i < columnCount(); ++i) {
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
            throw Error(missingRowsMessage(QStringLiteral("%1 行").arg(rows)));
    } catch (const Error &e) {
        // The group was not written: what the view shows must come from the file again.
        dropPages();
        // A failure that ended the transaction (a full disk) leaves nothing to save.
        if (!m_db->transactionAlive())
            fail(e.message());
        // One refused row (a CHECK, a trigger, a row gone) fails its whole
        // group: the rows before it are saved one by one, so that they keep
        // what was saved for them, and the refused row is named.
        saveOneByOne(rows, values);
        fail(e.message());
    }
}

void RecordSet::saveOneByOne(int rows, const QVariantList &values)
{
    QStringList sets;
    for (int i = 0; i < columnCount(); ++i) {
        if (m_pendingMask & (quint64(1) << i))
            sets << schema::quoted(m_columns.at(i)) + QStringLiteral(" = ?");
    }
    Statement query(m_db->handle(), QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(schema::quoted(m_table), sets.join(QStringLiteral(", "))));
    const int width = int(sets.size()) + 1;
    for (int r = 0; r < rows; ++r) {
        const qint64 id = values.at(r * width).toLongLong();
        for (int c = 1; c < width; ++c)
            query.bind(c - 1, values.at(r * width + c));
        query.bind(width - 1, id);
        try {
            query.run();
            query.reset();
            if (query.changes() != 1)
                throw Error(missingRowsMessage(QStringLiteral("编号 %1").arg(id)));
        } catch (const Error &e) {
            fail(QStringLiteral("%1（编号 %2 的记录没有保存）").arg(e.message()).arg(id));
        }
    }
}

QString RecordSet::missingRowsMessage(const QString &rows) const
{
    if (!m_db->isIntact())
        return QStringLiteral("数据库文件已损坏，要保存的记录（%1）找不到了").arg(rows);
    return QStringLiteral("找不到要保存的记录（%1），它们可能已被另一程序删除").arg(rows);
}

void RecordSet::post()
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

void RecordSet::cancel()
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
        m_pos = m_ids.empty() ? -1 : std::clamp(m_returnPos, 0, rowCount() - 1);
        m_eof = m_bof = m_ids.empty();
        if (!m_batch)
            emit rowRemoved(at);
        emitCurrentChanged();
        notify();
    }
}

void RecordSet::remove()
{
    checkActive();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_ids.empty())
        fail(kept::emptyDataSet());
    cancel();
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
    setCursor(empty ? -1 : std::min(at, rowCount() - 1), empty, empty);
}

void RecordSet::refresh()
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
    // What the view shows may be older than the file (another program may
    // have changed it since): a batch reads every row afresh, under its lock.
    dropPages();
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
        // Some failures (a full disk, say) make SQLite roll the whole
        // transaction back at once: then nothing of the batch was kept.
        if (!m_db->transactionAlive())
            throw Error(QStringLiteral("这一批修改都没有保存"));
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
