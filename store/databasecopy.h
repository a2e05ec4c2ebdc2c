#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

namespace store {

// One table copied: its name and its rows.
struct CopiedTable
{
    QString name;
    qint64 rows = 0;
};

// Copies every table of the program from one database to another: a file
// into an empty server database, a server database (or a file) into a new
// file. The source is read at one moment; the target gets all of it, with
// the row counts compared, or nothing. Refuses a target that already holds
// any of the program's tables, and a source table with columns the program
// does not know.
QList<CopiedTable> copyDatabase(const QString &source, const QString &target);

class Database;

// The program's tables of the source made in the target and filled, inside
// the target's open transaction: the rows rowsOf gives a condition for (an
// SQL condition on the source's table; every row where it gives none).
QList<CopiedTable> copyTables(Database &from, Database &to, const std::function<QString(const QString &table)> &rowsOf = {});

// The source table's columns, refused where the target's table lacks any.
QStringList copiedColumns(const Database &from, const Database &to, const QString &table);

// The rows a query of the source gives, added to the target's table (the
// columns in the query's order) by the target's fast writer; each row is
// shown to seen first, where given. Returns how many.
qint64 copyRows(Database &from, const QString &select, Database &to, const QString &table, const QStringList &columns,
                const std::function<void(const QVariantList &)> &seen = {});

} // namespace store
