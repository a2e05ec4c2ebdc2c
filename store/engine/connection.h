#pragma once

#include "store/base/schema.h"
#include "store/engine/tableaccess.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QSqlError;

namespace store {

// Rows added to one table as fast as the engine can take them, for imports:
// every row gives a value for each of the columns it was made for, in order.
class RowWriter
{
public:
    virtual ~RowWriter() = default;
    // values: one per column; a text is taken as UTF-8 and copied at once.
    virtual void add(const QVariant *values) = 0;
    // Ends the rows: they are all in the table, or this throws. Nothing else
    // may run on the connection between the first add() and finish().
    virtual void finish() {}
};


// What a database engine gives the program: one connection to one
// database, its transactions, the tables as record sets read them, and the
// few texts of SQL it writes its own way. Ordinary statements go through
// QtSql on sql(); everything else any engine must do the same way is done
// once, above, by store::Database.
class Connection
{
public:
    enum class Mode {
        ReadWrite, // an existing database, to read and to write
        ReadOnly,  // an existing database, only read: nothing of it is ever changed
        Create     // a new one (see NewDatabase)
    };

    virtual ~Connection() = default;

    // The QtSql connection for the program's own statements.
    virtual QSqlDatabase sql() const = 0;
    virtual bool isReadOnly() const = 0;
    // A transaction that takes the write lock at once, so that a second user
    // waits at its start rather than failing half-way through.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // False when the engine ended the open transaction by itself (rolled
    // back after a full disk).
    virtual bool transactionOpen() const = 0;
    // A quick check of the database's structure.
    virtual bool isIntact() const = 0;
    virtual qint64 lastInsertId() const = 0;
    // The database will be read through once (a command-line run, a
    // report), not browsed: the engine keeps few pages in memory.
    virtual void expectOnePass() = 0;
    // What is read from now on is the database at one moment, whatever
    // other users save meanwhile (a report, a list). Only for a connection
    // that reads, until it closes; a file's writers wait for it meanwhile.
    virtual void readOneMoment() = 0;
    // The moment a connection reading one moment reads, for others to read
    // the same (a report read on several connections at once); empty where
    // the engine cannot share it. Valid while this connection is open.
    virtual QString shareMoment() { return {}; }
    // Reads, from now on, the moment another connection shared (as
    // readOneMoment where none was).
    virtual void readAtMoment(const QString &moment)
    {
        Q_UNUSED(moment);
        readOneMoment();
    }
    // A district's kindergarten column is shown in the tables opened after
    // this (the district's report groups by it); hidden otherwise.
    virtual void showKindergartenColumn() {}

    virtual bool hasTable(const QString &name) const = 0;
    // The table's columns in order; empty where there is no such table.
    virtual QStringList columnsOf(const QString &table) const = 0;
    // Every row of a statement with these values bound to its ? in order,
    // read the engine's fastest way: a report over many kindergartens' files
    // reads each file's norms and settings. Throws on failure.
    virtual RowPage selectRows(const QString &sql, const QVariantList &values);
    // The table as a record set reads and writes it; throws where it is not there.
    virtual std::unique_ptr<TableAccess> openTable(const QString &name) = 0;
    // The fast way to add many rows to a table.
    virtual std::unique_ptr<RowWriter> rowWriter(const QString &table, const QStringList &columns) = 0;

    // The statement that adds a row or, where one has the same key (the
    // first keyColumns columns), sets the columns given in it and keeps the
    // others; one parameter per column.
    QString upsertStatement(const QString &table, const QStringList &columns, int keyColumns) const;
    // Key columns of a table that no statement names, filled by the engine
    // (a district's kindergarten): they are part of every upsert's key.
    virtual QStringList hiddenKeyColumns(const QString &) const { return {}; }
    // The expression that orders a table's rows as they were added.
    virtual QString insertionOrder() const = 0;
    virtual ColumnTypes columnTypes() const = 0;
    // A new row id for the table from the engine's own counter, where it
    // keeps one (a server's sequence, safe with many writers); none otherwise.
    virtual std::optional<qint64> takeRowId(const QString &) { return std::nullopt; }
    // As many, in ascending order (not always one after another).
    virtual std::optional<QList<qint64>> takeRowIds(const QString &, qint64) { return std::nullopt; }
    // Ids up to id were given out by the program: the counter goes past them.
    virtual void rowIdsUsedUpTo(const QString &, qint64) {}

    // The message for a failed operation, in the program's words where the
    // cause is one a user can act on (a lock, a read-only file, a full disk).
    virtual QString describe(const QSqlError &error) const = 0;
};

} // namespace store
