#pragma once

#include "statement.h"
#include "store/engine/tableaccess.h"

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

class SqliteConnection;

// One table of an SQLite database as a record set reads and writes it: its
// columns, and every statement run on it, prepared once and kept in one
// cache. The row id is SQLite's rowid; queued rows are written a group to a
// statement.
class SqliteTable final : public TableAccess
{
public:
    // Reads the table's columns; a table that is not there fails.
    SqliteTable(SqliteConnection &db, const QString &name);

    const QString &name() const override { return m_name; }
    const QStringList &columns() const override { return m_columns; }
    int columnIndex(const QString &name) const override;
    bool isNumeric(int column) const override { return m_numeric.at(column); }
    bool isInteger(int column) const override { return m_integer.at(column); }
    // The INTEGER PRIMARY KEY column (the rowid), -1 when there is none.
    int rowidColumn() const override { return m_rowidColumn; }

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

    // Rows of a group written by one statement.
    static constexpr int kGroupRows = 32;

private:
    enum class Kind { PageByIds, PageByRange, PageAfter, Update, GroupUpdate, Insert, Delete };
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
    QString selectColumns(quint64 wanted) const;
    QString whereText(const QList<ColumnCondition> &conditions) const;
    void loadRow(RowPage &page, int slot, const Statement &row) const;

    SqliteConnection &m_db;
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
