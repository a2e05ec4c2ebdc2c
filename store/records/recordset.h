#pragma once

#include "field.h"
#include "querytext.h"
#include "store/engine/rowpage.h"
#include "store/childchecks.h"
#include "store/engine/tableaccess.h"

#include <QDate>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace store {

class Database;
class TableAccess;
struct ColumnCondition;

// A live, ordered view of the rows of one table with one cursor, an edit
// buffer for the current row, and filter and sort texts. It holds the
// visible rows as a list of row ids and fetches column values a page at a
// time, so a view of a million rows costs a few megabytes.
//
// Every failure throws store::Error with the message "<name>: <text>" (or the
// plain conversion message for a value that is no number). A failed operation
// leaves the cursor and the edit buffer as they were.
//
// Row indexes are 0-based positions in the visible order; while a new row is
// being inserted it sits at index rowCount(), after the saved rows.
class RecordSet : public QObject
{
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };
    using Row = QVector<QVariant>;

    // db may be null (no database could be opened): open() then fails and the
    // record set stays closed.
    RecordSet(Database *db, const QString &name, QObject *parent = nullptr);
    ~RecordSet() override;

    const QString &name() const { return m_name; }
    Database *database() const { return m_db; }
    // Closes the record set and points it at another database (or none).
    void setDatabase(Database *db);

    // Replacing the SQL text closes the record set.
    void setSql(const QString &text);
    const QString &sql() const { return m_sql; }
    // Runs the SQL text and places the cursor on the first row.
    void open();
    // Discards a row being edited or inserted.
    void close();
    bool isActive() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    // Cursor moves save a changed row being edited or inserted first, and
    // abandon an unchanged one; when that save fails the cursor stays.
    void first();
    void next();
    void prior();
    void last();
    void moveTo(int index);
    bool atEnd() const { return m_eof; }
    bool atStart() const { return m_bof; }
    // Index of the current row, -1 when there is none.
    int currentIndex() const { return m_pos; }

    // The rows of the view; in a forward-only view, those read so far.
    int rowCount() const;
    // Whether the view has a row at index; a forward-only view reads on to it.
    bool hasRow(int index);
    // A view that is walked from its first row to its last (a command-line
    // run) needs no list of every row before it starts: it reads its rows
    // a page at a time as the cursor reaches them. Moving back, a sort, a
    // new row or last() read the whole list first. Set before open().
    void setForwardOnly(bool on) { m_forwardOnly = on; }
    // A forward-only view in id order shows only the rows whose ids are
    // above after and up to last: a long walk cut in parts that can be
    // walked at once. Applied at once where the view is open.
    void setIdRange(qint64 after, qint64 last);
    int columnCount() const { return m_columnCount; }
    // The table's column names; empty while closed.
    const QStringList &fieldNames() const;
    // -1 when the record set has no such column.
    int fieldIndex(const QString &name) const;
    // Whether a column holds numbers (a typed text is read as one).
    bool isNumberColumn(int index) const;
    Field field(const QString &name);
    Field fieldAt(int index);

    void edit();
    void append();
    // Saves the row being edited or added; a new row with nothing typed into
    // it (every value blank) is dropped instead, as by cancel(). A child whose
    // weight, height, sex or birth month changed loses the grades made from
    // them (体重评价, 身高评价), for the next run to give anew.
    void post();
    void cancel();
    // The day a measure typed into the children table is taken on, kept
    // with it as it is saved: the check-up's day; a null day means the day
    // of each save.
    void setMeasureDay(const QDate &day) { m_measureDay = day; }
    QDate measureDay() const;
    void remove();
    // Runs the query again, keeping the current row where it is still shown.
    void refresh();
    bool isModified() const { return m_modified; }
    // Whether the edit buffer holds a value that is not blank.
    bool holdsTypedValue() const;

    // The filter as text (column='value', column<>'value'); a text that is
    // not of that form fails when the filter is applied.
    const QString &filter() const { return m_filter; }
    void setFilter(const QString &text);
    // The filter as the program sets it; none when it is empty.
    void setFilter(const Condition &condition);
    const std::optional<Condition> &filterCondition() const { return m_condition; }
    bool isFiltered() const { return m_filtered; }
    void setFiltered(bool on);
    // The sort as text (column [ASC|DESC]); a text of another form fails.
    const QString &sort() const { return m_sort; }
    void setSort(const QString &text);
    void setSort(const std::optional<SortText> &sort);

    // The value of a row at a visible index, as shown: for the current row
    // while it is being edited or inserted, with the edits.
    QVariant value(int index, int column);
    // The columns a walk will read of every row: read together from the
    // first page on (-1s are passed over).
    void willRead(const QList<int> &columns);
    Row row(int index);
    // The row's id (column 0 of the table's rowid), -1 for the row being inserted.
    qint64 rowId(int index);

    // A batch groups every save until endBatch into one transaction and holds
    // back the per-row notifications. Values are read afresh from the file
    // within it. When a group of saves fails, the rows before the refused one
    // are still saved and the refused one is named in the message. endBatch commits what was saved; if the
    // commit fails everything of the batch is rolled back and it throws.
    void beginBatch();
    void endBatch();
    // Ends a batch keeping nothing of it.
    void abandonBatch();

    // Whether the view shows its rows in id order (it is not sorted): a walk
    // over them meets the ids rising.
    bool inIdOrder() const { return isActive() && !m_order; }
    // Whether the view is the table's rows in id order, read forward: then
    // a pass over all of it can be one rewrite (rewriteRows).
    bool walksInIdOrder() const { return isActive() && m_forwardOnly && !m_order && m_state == State::Browse; }
    // In a batch, on a view that walksInIdOrder: every row's written columns
    // computed from its read ones (by name), in one pass; see
    // TableAccess::rewriteRows. The view then reads its rows afresh.
    // Returns the rows another writer changed meanwhile, left as they were.
    QList<TableAccess::LeftRow> rewriteRows(const QStringList &read, const QStringList &written, const TableAccess::RowRewrite &compute);

    // A pass that walks the rows (a listing, an export) holds back the
    // per-row notifications, so that no view follows it row by row; the end
    // of the walk tells the views once where the cursor stands. Nests.
    void beginQuietWalk();
    void endQuietWalk();

signals:
    // The current row or the data changed (for labels and navigators).
    void dataChange();
    // The rows were replaced as a whole: open, close, filter, sort, refresh.
    void reset();
    void currentChanged(int index);
    void rowChanged(int index);
    // A new row began at index (Append); it is removed again by Cancel.
    void rowInserted(int index);
    void rowRemoved(int index);
    // Values of many rows changed at once (after a batch).
    void valuesChanged();

private:
    friend class Field;

    // Throws the message with this record set's name in front (once).
    [[noreturn]] void fail(const QString &message) const;
    void checkActive() const;
    void checkEditing() const;
    void checkBrowseMode();
    void requery(qint64 keepId);
    // Runs fn with the filter, the sort or the filter's switch changed; on
    // a failure all of them are as they were.
    template<typename Change> void changeView(Change change);
    void applyFilter(const QString &text, const std::optional<Condition> &condition, const QString &fault);
    void applySort(const QString &text, const std::optional<SortText> &sort);
    QList<ColumnCondition> conditions() const;
    // Reads the rows of a forward-only view until there are count (or all).
    // A forward-only view in id order lets go of the ids of the rows it has
    // walked past, but for the last pages: a walk over a million rows holds
    // a few thousand ids. One that goes back to them reads them again, and
    // keeps them.
    void readRowsUpTo(size_t count);
    // The id of a row that is there (read again where it was let go of).
    qint64 idAt(size_t index);
    bool idsEmpty() const { return rowCount() == 0; }
    // No ids held, none let go of (a view closed or read anew).
    void forgetIds();
    void setCursor(int index, bool eof, bool bof);
    QVariant currentValue(int column);
    QVariant savedValue(int index, int column);
    RowPage *cachedPage(int index);
    RowPage &loadPage(int page);
    void dropPages();
    void keepReadValue(int column);
    // Why a save found the row changed by someone else (or gone).
    QString changedMeanwhile(qint64 id, const QVector<bool> &typed, const Row &read);
    bool quiet() const;
    void notify();
    void emitRowChanged(int index);
    void emitCurrentChanged();
    void clearBuffer();
    // Puts a value into the edit buffer of the row being edited.
    void setBufferValue(int column, const QVariant &value);
    void insertRow();
    qint64 insertIntoTable();
    void updateRow();
    bool isChildrenTable() const;
    // Whether the edit buffer holds a value for the column other than the
    // one saved (numbers compared as numbers, texts trimmed; a new row's any
    // value not blank).
    bool typedValueDiffers(int column);
    void clearStaleGrades();
    // The groups of measures typed into the row being saved (a value typed
    // as it was too; in a new row, not blank).
    QList<MeasureGroup> measuresTyped();
    // Writes the saves a batch holds back; on a failure the pages go, as
    // they may show what was not written.
    void flushQueued();

    static constexpr size_t kMaxPages = 64; // pages of rows kept

    Database *m_db;
    QString m_name;
    QString m_sql;
    QString m_filter;
    std::optional<Condition> m_condition;
    QString m_filterFault; // why the filter text is not one, for when it is applied
    bool m_filtered = false;
    QString m_sort;
    std::optional<SortText> m_order;
    bool m_forwardOnly = false;
    bool m_allRowsRead = true;
    qint64 m_idsAfter = std::numeric_limits<qint64>::min(), m_lastId = std::numeric_limits<qint64>::max();

    State m_state = State::Inactive;
    std::unique_ptr<TableAccess> m_table;
    int m_columnCount = 0; // the table's, asked for at every value read
    std::optional<Condition> m_where;
    std::vector<qint64> m_ids; // the visible rows, in order, from the m_idsLetGo-th on
    size_t m_idsLetGo = 0;
    bool m_letGoOfIds = true; // until the view goes back to rows let go of
    int m_pos = -1;
    bool m_eof = true;
    bool m_bof = true;

    Row m_buffer; // the values set while editing; the new row's while inserting
    Row m_read;   // while editing: each changed column's value before the change
    QVector<bool> m_readKept;
    QVector<bool> m_changed;
    bool m_modified = false;
    int m_returnPos = -1; // the row to go back to when an insert is cancelled

    // Column values of the visible rows, a page of positions at a time; only
    // a bounded number of pages is kept, and only the columns asked for so
    // far are read (m_wanted grows as others are asked for): a run reads
    // four columns of every row, the grid all.
    std::unordered_map<int, RowPage> m_pages;
    int m_lastPage = -1;
    RowPage *m_lastPagePointer = nullptr;
    quint64 m_wanted = 0;
    bool m_batch = false;
    QDate m_measureDay;
    int m_quietWalks = 0;
};

// beginQuietWalk for the life of the object.
class QuietWalk
{
public:
    explicit QuietWalk(RecordSet &set) : m_set(set) { m_set.beginQuietWalk(); }
    ~QuietWalk() { m_set.endQuietWalk(); }
    QuietWalk(const QuietWalk &) = delete;
    QuietWalk &operator=(const QuietWalk &) = delete;

private:
    RecordSet &m_set;
};

} // namespace store
