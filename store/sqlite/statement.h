#pragma once

#include "store/engine/rowpage.h"
#include "store/engine/sorter.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// A prepared SQLite statement used directly through the C interface, for the
// record set's hot paths (page reads, row saves), where going through QtSql's
// per-value bookkeeping would cost more than the database work itself.
// Failures throw store::Error with the message of SqliteConnection::describeCode.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // index from 0; NULL, text, integer and double values. A text is kept
    // as UTF-8 in a buffer of the statement's own until it is bound again.
    void bind(int index, const QVariant &value);
    void bind(int index, qint64 value);
    // Steps once: true while there is a row to read.
    bool step();
    // Steps until done (for statements that return no rows).
    void run();
    // Makes the statement ready to run again; keeps the bindings.
    void reset();
    // The raw value: its SQLite type (SQLITE_INTEGER ...), and its contents.
    int type(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    // UTF-8 text, valid until the next step or reset.
    QByteArrayView utf8(int column) const;
    int columnCount() const;
    // Copies the value of column of the current row into the page's cell,
    // keeping its type.
    void copyTo(int column, RowPage &page, int slot, int pageColumn) const;
    int changes() const;

private:
    [[noreturn]] void fail(int code) const;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    // The bound texts, one buffer per parameter, reused from bind to bind:
    // a run binds two grades per child and should not allocate for them.
    std::vector<std::string> m_texts;
};

// The (row id, value) rows of a statement selecting those two, for sortRows.
SortSource sortSource(Statement &rows);

} // namespace store
