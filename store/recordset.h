#pragma once

#include "querytext.h"
#include "rowpage.h"
#include "statement.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace store {

class Database;
class Error;
enum class SortKind;
class RecordSet;

// A value as the views show it: numbers in their shortest exact form (15,
// 15.5), NULL as "".
QString displayText(const QVariant &value);

// A value read as a number: NULL and an empty text give 0; a text that is no
// number fails with "'%s' is not a valid floating point value".
double toFloat(const QVariant &value);

// One column of a record set's current row, as field() and fieldAt() return
// it. Valid while its record set lives; reads always see the current row.
class Field
{
public:
    QString name() const;
    QVariant value() const;
    // Numbers in their shortest exact form (15, 15.5), empty as "".
    QString text() const;
    // Empty reads as 0; a text that is no number fails with
    // "'%s' is not a valid floating point value".
    double number() const;
    // Needs the editing or inserting state. A number column takes a number
    // or an empty text (stored as NULL) and refuses anything else.
    void setText(const QString &text) const;
    // Needs the editing or inserting state. Stores NULL (no value).
    void clear() const;

private:
    friend class RecordSet;
    Field(RecordSet *set, int index) : m_set(set), m_index(index) {}
    RecordSet *m_set;
    int m_index;
};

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

    int rowCount() const;
    int columnCount() const { return int(m_columns.size()); }
    const QStringList &fieldNames() const { return m_columns; }
    // -1 when the record set has no such column.
    int fieldIndex(const QString &name) const;
    Field field(const QString &name);
    Field fieldAt(int index);

    void edit();
    void append();
    void post();
    void cancel();
    void remove();
    // Runs the query again, keeping the current row where it is still shown.
    void refresh();
    bool isModified() const { return m_modified; }

    const QString &filter() const { return m_filter; }
    void setFilter(const QString &text);
    bool isFiltered() const { return m_filtered; }
    void setFiltered(bool on);
    const QString &sort() const { return m_sort; }
    void setSort(const QString &text);

    // The value of a row at a visible index, as shown: for the current row
    // while it is being edited or inserted, with the edits.
    QVariant value(int index, int column);
    Row row(int index);
    // The row's id (column 0 of the table's rowid), -1 for the row being inserted.
    qint64 rowId(int index) const;

    // A batch groups every save until endBatch into one transaction and holds
    // back the per-row notifications. Values are read afresh from the file
    // within it. When a group of saves fails, the rows before the refused one
    // are still saved and the refused one is named in the message. endBatch commits what was saved; if the
    // commit fails everything of the batch is rolled back and it throws.
    void beginBatch();
    void endBatch();
    bool inBatch() const { return m_batch; }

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
    // The message for rows a save did not find: gone, or a damaged file.
    QString missingRowsMessage(const QString &rows) const;
    void checkActive() const;
    void checkEditing() const;
    void checkBrowseMode();
    void requery(qint64 keepId);
    void setCursor(int index, bool eof, bool bof);
    QVariant currentValue(int column);
    QVariant savedValue(int index, int column);
    RowPage *cachedPage(int index);
    RowPage &loadPage(int page);
    void dropPages();
    void notify();
    void emitRowChanged(int index);
    void emitCurrentChanged();
    void clearBuffer();
    // Puts a value into the edit buffer of the row being edited.
    void setBufferValue(int column, const QVariant &value);
    void insertRow();
    void updateRow();
    void flushPending();
    void saveOneByOne(int rows, const QVariantList &values);
    SortKind sortKind(int column) const;
    void readColumns(const QString &table);

    static constexpr int kPageSize = 256;    // rows read at a time
    static constexpr size_t kMaxPages = 64;  // pages kept
    static constexpr int kGroupRows = 32;    // saves of a batch written by one statement

    Database *m_db;
    QString m_name;
    QString m_sql;
    QString m_filter;
    bool m_filtered = false;
    QString m_sort;

    State m_state = State::Inactive;
    QString m_table;
    std::optional<Condition> m_where;
    QStringList m_columns;
    QVector<bool> m_numeric;
    QVector<bool> m_integer;
    int m_rowidColumn = -1; // the INTEGER PRIMARY KEY column, if the table has one
    std::vector<qint64> m_ids;
    int m_pos = -1;
    bool m_eof = true;
    bool m_bof = true;

    Row m_buffer; // the values set while editing; the new row's while inserting
    QVector<bool> m_changed;
    bool m_modified = false;
    int m_returnPos = -1; // the row to go back to when an insert is cancelled

    // Column values of the visible rows, a page of positions at a time; only
    // a bounded number of pages is kept.
    // Only the columns asked for so far are read (m_wanted grows as others
    // are asked for): a run reads four columns of every row, the grid all.
    std::unordered_map<int, RowPage> m_pages;
    int m_lastPage = -1;
    RowPage *m_lastPagePointer = nullptr;
    quint64 m_wanted = 0;
    std::unordered_map<quint64, Statement> m_pageStatements;
    std::unordered_map<quint64, Statement> m_rangeStatements;
    std::unordered_map<quint64, Statement> m_updateStatements;
    QHash<QString, int> m_fieldIndex;
    bool m_batch = false;
    // Saves of a batch, written a group at a time with one statement: a run
    // over a district's children is bound by the cost per statement, not by
    // the writing itself. Flushed before anything reads from or writes to
    // the table, and before the batch is committed.
    quint64 m_pendingMask = 0;
    int m_pendingRows = 0;
    QVariantList m_pendingValues; // per row: the id, then its changed values
    std::unordered_map<quint64, Statement> m_groupStatements;
};

} // namespace store
