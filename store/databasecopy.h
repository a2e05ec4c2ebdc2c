#pragma once

#include <QList>
#include <QString>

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

} // namespace store
