#pragma once

#include "store/engine/rowpage.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <vector>

namespace store {

// The orders a title click gives, as users expect them for the column.
enum class SortKind {
    Class,  // the given class names in their order, other texts after them in pinyin
    Birth,  // year-month by date: 2003-5 before 2003-12
    Number, // by value; texts in a number column after the numbers
    Text,   // pinyin, runs of digits as numbers
};

// What a view of a table is ordered by; no column keeps the table's own
// (row id) order. Equal values keep that order, ascending both ways, and
// empty values come first ascending, last descending.
struct SortOrder
{
    int column = -1;
    SortKind kind = SortKind::Text;
    bool descending = false;
    QStringList classOrder; // for SortKind::Class
};

// A column equal to a value, or (notEqual) holding anything else, empty included.
struct ColumnCondition
{
    int column;
    QVariant value;
    bool notEqual = false;
};

// One table as a record set reads and writes it, the way an engine does it
// best. Values are always bound, never pasted into SQL. Failures throw
// store::Error with the database's message; the record set puts its name
// in front.
class TableAccess
{
public:
    using Row = QVector<QVariant>;
    virtual ~TableAccess() = default;

    virtual const QString &name() const = 0;
    virtual const QStringList &columns() const = 0;
    int columnCount() const { return int(columns().size()); }
    // -1 when there is no such column. Names compare without case, as in SQL.
    virtual int columnIndex(const QString &name) const = 0;
    virtual bool isNumeric(int column) const = 0;
    virtual bool isInteger(int column) const = 0;
    // The column that is the row's id, -1 when there is none.
    virtual int rowidColumn() const = 0;

    // The ids of the rows that meet every condition, in the order asked for.
    virtual std::vector<qint64> rowIds(const QList<ColumnCondition> &conditions, const SortOrder &order) = 0;

    // Reads the wanted columns (bit c for column c; columns from 64 on are
    // always read) of count rows from ids[first] on; slot i of the page holds
    // ids[first + i]. A row that is gone reads as empty.
    virtual RowPage readPage(const std::vector<qint64> &ids, size_t first, size_t count, quint64 wanted) = 0;
    // The next rows in id order after the row id after, up to the id last
    // (up to count of them), that meet the conditions; their ids are
    // appended to ids. For a walk that needs no list of every row before it
    // starts.
    virtual RowPage readNext(qint64 after, qint64 last, const QList<ColumnCondition> &conditions, size_t count, quint64 wanted,
                             std::vector<qint64> &ids) = 0;

    // A new row holding the changed values; returns its id.
    virtual qint64 insert(const Row &values, const QVector<bool> &changed) = 0;
    // Writes the changed values of one row; a row that is gone fails.
    virtual void update(qint64 id, const Row &values, const QVector<bool> &changed) = 0;
    // Writes the changed values of one row only where each checked column
    // still holds its value in read (the row as the saver read it): false,
    // writing nothing, where the row is gone or holds something else there.
    virtual bool updateIfUnchanged(qint64 id, const Row &values, const QVector<bool> &changed, const QVector<bool> &checked,
                                   const Row &read) = 0;
    // Within a transaction: the row's changed values may be written later,
    // with others (a run over a district's children is bound by the cost per
    // statement, not by the writing itself). Queued rows must be flushed
    // before the table is read or written otherwise.
    virtual void queueUpdate(qint64 id, const Row &values, const QVector<bool> &changed) = 0;
    // Writes the queued rows. When one is refused (a CHECK, a trigger, a row
    // gone), the rows before it are written, the rest are dropped, and it
    // fails naming the refused row; when the failure ended the transaction
    // (a full disk) nothing is written.
    virtual void flush() = 0;
    // Forgets the queued rows (their transaction was rolled back).
    virtual void dropQueued() = 0;
    virtual void remove(qint64 id) = 0;

    // Rewrites columns of every row that meets the conditions in one pass,
    // in id order, inside the caller's transaction: compute gets the values
    // of the read columns of a row (in the order given) and gives the new
    // values of the written ones. When compute throws, the pass stops and
    // its exception comes out here; what the pass wrote is then for the
    // caller to roll back. The fast way of a run over a whole view.
    // A row is written only beside the values its new ones were computed
    // from: one that another writer changed meanwhile is left as it is, and
    // comes back with the tag compute gave it (what the caller counted it as).
    using RowRewrite = std::function<int(const QVariant *read, QVariant *written)>;
    struct LeftRow
    {
        qint64 id;
        int tag;
    };
    virtual QList<LeftRow> rewriteRows(const QList<ColumnCondition> &conditions, const QList<int> &read, const QList<int> &written,
                                       const RowRewrite &compute) = 0;

    // Rows of a page read at once.
    static constexpr int kPageRows = 256;

protected:
    // The column of that name: looked up as spelt, else without case; -1 when none.
    static int findColumn(const QHash<QString, int> &exact, const QStringList &columns, const QString &name)
    {
        if (const auto it = exact.constFind(name); it != exact.constEnd())
            return *it;
        for (int i = 0; i < columns.size(); ++i) {
            if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
};

} // namespace store
