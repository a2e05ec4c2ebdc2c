#pragma once

#include "rowpage.h"
#include "statement.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace store {

class Database;
enum class SortKind;

// One table as a record set reads and writes it: its columns, and every
// statement run on it, prepared once and kept in one cache. Values are
// always bound, never pasted into SQL. Failures throw store::Error with the
// database's message; the record set puts its name in front.
class Table
{
public:
    using Row = QVector<QVariant>;

    // Reads the table's columns; a table that is not there fails.
    Table(Database &db, const QString &name);

    const QString &name() const { return m_name; }
    const QStringList &columns() const { return m_columns; }
    int columnCount() const { return int(m_columns.size()); }
    // -1 when there is no such column. Names compare without case, as in SQL.
    int columnIndex(const QString &name) const;
    bool isNumeric(int column) const { return m_numeric.at(column); }
    bool isInteger(int column) const { return m_integer.at(column); }
    // The INTEGER PRIMARY KEY column (the row id), -1 when there is none.
    int rowidColumn() const { return m_rowidColumn; }

    // A column equal to a value, or (notEqual) holding anything else, empty included.
    struct ColumnCondition
    {
        int column;
        QVariant value;
        bool notEqual = false;
    };
    // The ids of the rows that meet every condition: in id order, or, with a
    // sort column (0 or more), in the order users expect for it.
    std::vector<qint64> rowIds(const QList<ColumnCondition> &equal, int sortColumn, bool descending);

    // Reads the wanted columns (bit c for column c; columns from 64 on are
    // always read) of count rows from ids[first] on; slot i of the page holds
    // ids[first + i]. A row that is gone reads as empty.
    RowPage readPage(const std::vector<qint64> &ids, size_t first, size_t count, quint64 wanted);

    // A new row holding the changed values; returns its id. A new child
    // without a 编号 gets one never given before (see newChildId).
    qint64 insert(const Row &values, const QVector<bool> &changed);
    // Writes the changed values of one row; a row that is gone fails.
    void update(qint64 id, const Row &values, const QVector<bool> &changed);
    // Within a transaction: the row's changed values are written later, a
    // group of rows by one statement (a run over a district's children is
    // bound by the cost per statement, not by the writing itself). Queued
    // rows must be flushed before the table is read or written otherwise.
    void queueUpdate(qint64 id, const Row &values, const QVector<bool> &changed);
    // Writes the queued rows. When one is refused (a CHECK, a trigger, a row
    // gone), the rows before it are written, the rest are dropped, and it
    // fails naming the refused row; when the failure ended the transaction
    // (a full disk) nothing is written.
    void flush();
    // Forgets the queued rows (their transaction was rolled back).
    void dropQueued();
    void remove(qint64 id);

    // Rows of a page read by one statement, and of a group written by one.
    static constexpr int kPageRows = 256;
    static constexpr int kGroupRows = 32;

private:
    qint64 insertRow(const Row &values, const QVector<bool> &changed);
    enum class Kind { PageByIds, PageByRange, Update, GroupUpdate, Insert, Delete };
    struct Key
    {
        Kind kind;
        quint64 mask;
        bool operator==(const Key &other) const = default;
    };
    struct KeyHash
    {
        size_t operator()(const Key &key) const { return std::hash<quint64>()(key.mask) * 31 + size_t(key.kind); }
    };
    // The statement of that kind for that set of columns, prepared when
    // first needed. Tables of more than 64 columns get a new one each time.
    Statement &statement(Kind kind, quint64 mask, const std::function<QString()> &sql);
    QString assignments(quint64 mask, const QVector<bool> *changed) const;
    void runUpdate(Statement &query, qint64 id, const QVariant *values, int count);
    void writeOneByOne();
    QString missingRowsMessage(const QString &rows) const;
    quint64 maskOf(const QVector<bool> &changed) const;
    SortKind sortKind(int column) const;

    Database &m_db;
    QString m_name;
    QString m_quotedName;
    QStringList m_columns;
    QHash<QString, int> m_columnIndex;
    QVector<bool> m_numeric;
    QVector<bool> m_integer;
    int m_rowidColumn = -1;
    std::unordered_map<Key, Statement, KeyHash> m_statements;
    std::optional<Statement> m_uncached;

    // The queued rows: per row its id, then its changed values; all with
    // the same changed columns.
    quint64 m_queuedMask = 0;
    int m_queuedRows = 0;
    QVariantList m_queued;
};

} // namespace store
