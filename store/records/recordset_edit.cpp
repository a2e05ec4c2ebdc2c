// The record set's edit buffer and saves, one row at a time or in batches.
#include "recordset.h"

#include "store/base/error.h"
#include "store/base/keptmessages.h"
#include "store/base/schema.h"
#include "store/base/values.h"
#include "store/childchecks.h"
#include "store/childids.h"
#include "store/database.h"
#include "store/engine/tableaccess.h"

#include <limits>

namespace store {

void RecordSet::edit()
{
    checkActive();
    if (m_state != State::Browse)
        return;
    if (idsEmpty() || m_pos < 0) {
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
    m_readKept.fill(false);
    m_modified = false;
}

bool RecordSet::holdsTypedValue() const
{
    for (int i = 0; i < m_changed.size(); ++i) {
        if (m_changed.at(i) && !m_buffer.at(i).isNull() && !m_buffer.at(i).toString().trimmed().isEmpty())
            return true;
    }
    return false;
}

void RecordSet::setBufferValue(int column, const QVariant &value)
{
    // The value the change is made over, as the file or server has it now:
    // the save goes through only where it is still there.
    if (m_state == State::Edit && !m_batch && !m_changed.at(column))
        keepReadValue(column);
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
    // The new row goes after the last one.
    readRowsUpTo(std::numeric_limits<size_t>::max());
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

qint64 RecordSet::insertIntoTable()
{
    const int idColumn = m_table->rowidColumn();
    // A child's 编号 is given by the program, never one given before.
    if (idColumn < 0 || m_changed.at(idColumn) || m_table->name().compare(schema::kChildren, Qt::CaseInsensitive) != 0)
        return m_table->insert(m_buffer, m_changed);
    std::optional<Transaction> transaction;
    if (!m_db->inTransaction())
        transaction.emplace(*m_db);
    Row values = m_buffer;
    QVector<bool> changed = m_changed;
    values[idColumn] = newChildId(*m_db);
    changed[idColumn] = true;
    const qint64 id = m_table->insert(values, changed);
    keepChildId(*m_db, id);
    if (transaction)
        transaction->commit();
    return id;
}

void RecordSet::insertRow()
{
    flushQueued();
    const qint64 id = insertIntoTable();
    m_ids.push_back(id);
    const int index = rowCount() - 1;
    // The new row joins the last page when that page is kept and ends just before it.
    if (RowPage *page = cachedPage(index); page && page->slotCount() == index % TableAccess::kPageRows) {
        Row saved = m_buffer;
        if (m_table->rowidColumn() >= 0)
            saved[m_table->rowidColumn()] = id;
        page->append(saved);
    }
}

bool RecordSet::isChildrenTable() const
{
    return m_table->name().compare(schema::kChildren, Qt::CaseInsensitive) == 0;
}

bool RecordSet::typedValueDiffers(int column)
{
    if (column < 0 || !m_changed.at(column))
        return false;
    const QVariant after = m_buffer.at(column);
    if (m_state == State::Insert)
        return !isBlank(after);
    const QVariant before = savedValue(m_pos, column);
    const auto a = numberOf(before), b = numberOf(after);
    return a && b ? *a != *b : displayText(before).trimmed() != displayText(after).trimmed();
}

void RecordSet::clearStaleGrades()
{
    namespace s = schema;
    if (m_batch || !isChildrenTable())
        return;
    const auto changedValue = [this](const QString &column) { return typedValueDiffers(fieldIndex(column)); };
    const bool person = changedValue(s::kSex) || changedValue(s::kBirth);
    const std::pair<QString, bool> grades[] = {{s::kWeightGrade, person || changedValue(s::kWeight)},
                                               {s::kHeightGrade, person || changedValue(s::kHeight)}};
    for (const auto &[grade, stale] : grades) {
        const int c = fieldIndex(grade);
        if (stale && c >= 0 && !m_changed.at(c) && !savedValue(m_pos, c).isNull()) {
            m_buffer[c] = QVariant();
            m_changed[c] = true;
        }
    }
}

QList<MeasureGroup> RecordSet::measuresTyped()
{
    QList<MeasureGroup> groups;
    if (!isChildrenTable())
        return groups;
    // A value typed again as it was is measured again: the same vision, a
    // weight that has not risen.
    for (int c = 0; c < columnCount(); ++c) {
        const std::optional<MeasureGroup> group = measureGroupOf(m_table->columns().at(c));
        const bool typed = m_changed.at(c) && (m_state != State::Insert || !isBlank(m_buffer.at(c)));
        if (group && !groups.contains(*group) && typed)
            groups << *group;
    }
    return groups;
}

QDate RecordSet::measureDay() const
{
    return m_measureDay.isValid() ? m_measureDay : QDate::currentDate();
}

void RecordSet::updateRow()
{
    // What was typed is saved only over what the user saw: a value someone
    // else saved meanwhile is never overwritten unseen. (A batch holds the
    // write lock from its start: nobody else writes.)
    const QVector<bool> typed = m_changed;
    clearStaleGrades();
    const qint64 id = idAt(size_t(m_pos));
    if (m_batch) {
        m_table->queueUpdate(id, m_buffer, m_changed);
    } else {
        // A value changed before the edit became a single save (in a batch).
        for (int c = 0; c < columnCount(); ++c) {
            if (typed.at(c) && !m_readKept.value(c))
                keepReadValue(c);
        }
        if (!m_table->updateIfUnchanged(id, m_buffer, m_changed, typed, m_read))
            throw Error(changedMeanwhile(id, typed, m_read));
    }
    if (RowPage *page = cachedPage(m_pos)) {
        for (int i = 0; i < columnCount(); ++i) {
            if (m_changed.at(i))
                page->setValue(m_pos % TableAccess::kPageRows, i, m_buffer.at(i));
        }
    }
}

void RecordSet::keepReadValue(int column)
{
    if (m_read.size() != columnCount()) {
        m_read = Row(columnCount());
        m_readKept = QVector<bool>(columnCount(), false);
    }
    m_read[column] = savedValue(m_pos, column);
    m_readKept[column] = true;
}

QString RecordSet::changedMeanwhile(qint64 id, const QVector<bool> &typed, const Row &read)
{
    std::vector<qint64> ids;
    const RowPage now = m_table->readNext(id - 1, id, {}, 1, ~quint64(0), ids);
    // The view shows what is there now once the edit is cancelled.
    dropPages();
    if (ids.empty() || ids.front() != id)
        return QStringLiteral("编号 %1 的记录已被其他人删除，这次修改没有保存").arg(id);
    QString who = QStringLiteral("编号 %1").arg(id);
    const int name = fieldIndex(schema::kName), className = fieldIndex(schema::kClass);
    if (m_table->name().compare(schema::kChildren, Qt::CaseInsensitive) == 0 && name >= 0) {
        QStringList parts;
        if (className >= 0 && !isBlank(now.value(0, className)))
            parts << displayText(now.value(0, className));
        parts << displayText(now.value(0, name));
        who += QStringLiteral("（%1）").arg(parts.join(QStringLiteral("，")));
    }
    for (int c = 0; c < columnCount(); ++c) {
        if (!typed.at(c) || displayText(now.value(0, c)) == displayText(read.at(c)))
            continue;
        const auto shown = [](const QVariant &v) { return isBlank(v) ? QStringLiteral("空") : QStringLiteral("“%1”").arg(displayText(v)); };
        return QStringLiteral("%1的%2已被其他人改为%3（您打开时是%4），这次修改没有保存；取消修改即可看到现在的内容")
            .arg(who, m_table->columns().at(c), shown(now.value(0, c)), shown(read.at(c)));
    }
    return QStringLiteral("%1刚被其他人改过，这次修改没有保存；请再保存一次").arg(who);
}

void RecordSet::flushQueued()
{
    try {
        m_table->flush();
    } catch (const Error &e) {
        // The group was not written (or only in part): what the view shows
        // must come from the file again.
        dropPages();
        fail(e.message());
    }
}

void RecordSet::post()
{
    checkEditing();
    // A new row that holds nothing typed is no child: it is dropped, never saved.
    if (m_state == State::Insert && !holdsTypedValue()) {
        cancel();
        return;
    }
    try {
        // A measure typed is dated with the check-up's day, in the row's own save.
        const QList<MeasureGroup> measured = measuresTyped();
        std::optional<Transaction> transaction;
        if (!measured.isEmpty() && !m_db->inTransaction())
            transaction.emplace(*m_db);
        if (m_state == State::Insert)
            insertRow();
        else if (m_modified)
            updateRow();
        if (!measured.isEmpty())
            stampMeasureDays(*m_db, m_state == State::Insert ? m_ids.back() : idAt(size_t(m_pos)), measured, measureDay());
        if (transaction)
            transaction->commit();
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
        m_pos = idsEmpty() ? -1 : std::clamp(m_returnPos, 0, rowCount() - 1);
        m_eof = m_bof = idsEmpty();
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
    if (idsEmpty())
        fail(kept::emptyDataSet());
    cancel();
    const int at = m_pos;
    const qint64 id = idAt(size_t(at));
    try {
        flushQueued();
        m_table->remove(id);
    } catch (const Error &e) {
        fail(e.message());
    }
    m_ids.erase(m_ids.begin() + qsizetype(size_t(at) - m_idsLetGo));
    dropPages();
    if (!m_batch)
        emit rowRemoved(at);
    m_pos = -2; // force the notification below
    const bool empty = idsEmpty();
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

void RecordSet::abandonBatch()
{
    if (!m_batch)
        return;
    m_table->dropQueued();
    m_batch = false;
    m_db->rollback();
    dropPages();
}

QList<TableAccess::LeftRow> RecordSet::rewriteRows(const QStringList &read, const QStringList &written, const TableAccess::RowRewrite &compute)
{
    checkActive();
    if (!m_batch || !walksInIdOrder())
        fail(QStringLiteral("rewriteRows needs a batch over a view in id order"));
    const auto indexes = [this](const QStringList &names) {
        QList<int> columns;
        for (const QString &name : names) {
            const int c = fieldIndex(name);
            if (c < 0)
                fail(kept::fieldNotFound(name));
            columns << c;
        }
        return columns;
    };
    flushQueued();
    QList<TableAccess::LeftRow> left;
    try {
        left = m_table->rewriteRows(conditions(), indexes(read), indexes(written), compute);
    } catch (const Error &e) {
        dropPages();
        fail(e.message());
    }
    dropPages();
    return left;
}

void RecordSet::endBatch()
{
    if (!m_batch)
        return;
    // Rows written before a failed group are still committed; the failure is
    // reported after that.
    std::optional<Error> unsaved;
    try {
        flushQueued();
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
