// The record set: opening, closing, the cursor and its notifications.
#include "recordset.h"

#include "store/base/error.h"
#include "store/base/keptmessages.h"
#include "store/database.h"
#include "store/engine/tableaccess.h"

#include <limits>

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
    // A closed record set is reported as closed, not as one that is not being edited.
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
    // Only the end of the outermost walk tells the views, and not within a batch. Both signals go
    // out even if the cursor ended where it began, as the views heard nothing in between. The
    // first test keeps an unmatched end from taking the count below zero.
    if (m_quietWalks > 0 && --m_quietWalks == 0 && !m_batch) {
        emit currentChanged(m_pos);
        emit dataChange();
    }
}

void RecordSet::setDatabase(Database *db)
{
    // Closing comes first because it may roll back a batch, and that must reach the old database.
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
        m_table = m_db->engine().openTable(select.table);
        m_columnCount = m_table->columnCount();
        m_where = select.where;
        // fieldIndex needs only m_table, so the condition's column can be checked before the state
        // becomes Browse.
        if (m_where && fieldIndex(m_where->column) < 0)
            fail(kept::fieldNotFound(m_where->column));
        // The columns asked for so far belonged to the table opened before.
        m_wanted = 0;
        m_state = State::Browse;
        requery(-1);
    } catch (const Error &e) {
        // Whatever step failed, the record set ends up closed. An error thrown by fail() above
        // already carries the name, and the fail() below does not add it again.
        m_state = State::Inactive;
        m_table.reset();
        m_columnCount = 0;
        fail(e.message());
    }
}

void RecordSet::close()
{
    if (!isActive())
        return;
    // An open batch is given up: its queued saves are dropped while m_table still exists, and then
    // its transaction is rolled back.
    if (m_batch) {
        m_batch = false;
        m_table->dropQueued();
        m_db->rollback();
    }
    m_state = State::Inactive;
    forgetIds();
    m_allRowsRead = true;
    dropPages();
    m_buffer.clear();
    m_modified = false;
    m_table.reset();
    m_columnCount = 0;
    m_pos = -1;
    m_eof = m_bof = true;
    // Sent last, when all state is that of a closed set, so a listener that reads it back sees no
    // rows. reset goes out even during a quiet walk; notify() does not.
    emit reset();
    notify();
}

int RecordSet::fieldIndex(const QString &name) const
{
    return m_table ? m_table->columnIndex(name) : -1;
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

bool RecordSet::isNumberColumn(int index) const
{
    return m_table && index >= 0 && index < m_columnCount && m_table->isNumeric(index);
}

Field RecordSet::fieldAt(int index)
{
    // A closed record set has 0 columns, so every index fails here.
    if (index < 0 || index >= columnCount())
        fail(kept::indexOutOfBounds(index));
    return Field(this, index);
}

int RecordSet::rowCount() const
{
    // Ids let go of still count: with 3000 let go and 1000 held there are 4000 rows, and positions
    // stay the same.
    return int(m_idsLetGo + m_ids.size());
}

void RecordSet::setCursor(int index, bool eof, bool bof)
{
    // The flags are set even where the row stays the same, but then no signal is sent.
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
        // If post() throws, the cursor move that called this ends before setCursor, and the cursor
        // stays.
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
    const bool empty = idsEmpty();
    setCursor(empty ? -1 : 0, empty, true);
}

void RecordSet::next()
{
    checkActive();
    checkBrowseMode();
    // The row after m_pos exists once m_pos + 2 rows are read: 6 rows from position 4. From -1 the
    // unsigned sum wraps round to 1, the first row.
    readRowsUpTo(size_t(m_pos) + 2);
    // Past the last row the cursor stays on it and only m_eof is set, which is what ends a loop on
    // atEnd().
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
    readRowsUpTo(std::numeric_limits<size_t>::max());
    const bool empty = idsEmpty();
    // In an empty view this gives -1 with both flags set, as first() does.
    setCursor(rowCount() - 1, true, empty);
}

void RecordSet::moveTo(int index)
{
    checkActive();
    if (index >= 0)
        readRowsUpTo(size_t(index) + 1);
    // An index outside the view is ignored without an error. Moving to the current row returns
    // before checkBrowseMode, so an edit in progress is neither saved nor dropped.
    if (index < 0 || index >= rowCount() || index == m_pos)
        return;
    checkBrowseMode();
    // Saving or cancelling may have changed the number of rows since the check above, so the index
    // is limited again.
    setCursor(std::min(index, rowCount() - 1), false, false);
}

} // namespace store
