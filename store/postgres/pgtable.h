#pragma once

#include "pgcall.h"
#include "store/engine/tableaccess.h"

#include <QHash>

#include <map>
#include <optional>

struct pg_result;

namespace store {

class PgConnection;
class PgParams;

// A table on a PostgreSQL server as a record set reads and writes it. Its
// rows are known by the table's one-column integer primary key (编号);
// lists of rows are read a slice at a time by that key, so memory stays
// small however many rows the table has; saves of a batch go many rows to a
// statement, as arrays.
class PgTable final : public TableAccess
{
public:
    PgTable(PgConnection &db, const QString &name);

    const QString &name() const override { return m_name; }
    const QStringList &columns() const override { return m_columns; }
    int columnIndex(const QString &name) const override;
    bool isNumeric(int column) const override { return m_kinds.at(column) != Kind::Text; }
    bool isInteger(int column) const override { return m_kinds.at(column) == Kind::Integer; }
    int rowidColumn() const override { return m_idColumn; }

    std::vector<qint64> rowIds(const QList<ColumnCondition> &conditions, const SortOrder &order) override;
    RowPage readPage(const std::vector<qint64> &ids, size_t first, size_t count, quint64 wanted) override;
    RowPage readNext(qint64 after, qint64 last, const QList<ColumnCondition> &conditions, size_t count, quint64 wanted,
                     std::vector<qint64> &ids) override;
    qint64 insert(const Row &values, const QVector<bool> &changed) override;
    void update(qint64 id, const Row &values, const QVector<bool> &changed) override;
    bool updateIfUnchanged(qint64 id, const Row &values, const QVector<bool> &changed, const QVector<bool> &checked,
                           const Row &read) override;
    void queueUpdate(qint64 id, const Row &values, const QVector<bool> &changed) override;
    void flush() override;
    void dropQueued() override;
    void remove(qint64 id) override;
    QList<LeftRow> rewriteRows(const QList<ColumnCondition> &conditions, const QList<int> &read, const QList<int> &written,
                     const RowRewrite &compute) override;

    // Rows of a slice read by key, and rows written by one grouped statement.
    static constexpr int kSliceRows = 20000;
    static constexpr int kGroupRows = 5000;
    // Pages read at once where the connection is read once through.
    static constexpr size_t kPagesAhead = 16;

private:
    enum class Kind { Integer, Real, Text };
    QString quotedColumn(int column) const;
    // " AND a = $n ..." for the conditions, their values added to params.
    QString whereText(const QList<ColumnCondition> &conditions, PgParams &params) const;
    QString selectColumns(quint64 wanted) const;
    void loadRow(RowPage &page, int slot, const pg_result *result, int row) const;
    // Rows [from, to) of the queue as unnest(...) AS v(id, c<column>...),
    // their arrays added to params; sets gets "column = v.c<column>".
    QString queuedRows(int from, int to, PgParams &params, QStringList &sets) const;
    // Writes rows [from, to) of the queue by one statement.
    void writeQueued(int from, int to);
    QString missingRowsMessage(const QString &rows) const;
    // Forgets every row read ahead: the table is about to change, or be
    // read another way.
    void dropReadAhead();

    PgConnection &m_db;
    QString m_name;
    QString m_quotedName;
    QStringList m_columns;
    QHash<QString, int> m_columnIndex;
    QList<Kind> m_kinds;
    int m_idColumn = -1;

    // Pages read ahead of the one asked for, by their first row's index;
    // dropped by any change made through the table.
    struct Ahead
    {
        RowPage page;
        quint64 wanted;
        std::vector<qint64> ids;
    };
    std::map<size_t, Ahead> m_ahead;

    // One statement reading the rows ids[first, first + total), count to a page.
    struct Batch
    {
        size_t first = 0, total = 0, count = 0;
        quint64 wanted = 0;
        std::vector<qint64> ids;
        QByteArray sql;
        PgParams params;
    };
    Batch batchAt(const std::vector<qint64> &ids, size_t first, size_t count, quint64 wanted) const;
    // The batch a command reads next, sent to the server before it is asked
    // for, and its number with the connection.
    std::optional<Batch> m_sent;
    quint64 m_sentNumber = 0;

    // A walk in key order (readNext). Where the connection is read once
    // through, a statement reads many pages, and the next one is sent as
    // soon as its start is known; the rows are handed out a page at a time.
    struct Walk
    {
        QByteArray sql;
        QList<ColumnCondition> conditions;
        qint64 after = 0; // the last row handed out
        qint64 last = 0;  // the last row the walk reads
        PgResult rows;
        int next = 0;      // the first of rows not handed out yet
        bool more = false; // rows was as long as asked: rows may follow
        quint64 sent = 0;  // the next statement's number with the connection (0: none)
    };
    std::optional<Walk> m_walk;

    QVector<bool> m_queuedColumns;
    std::vector<qint64> m_queuedIds;
    QList<QVariant> m_queued; // the queued columns' values, row after row
};

} // namespace store
