#pragma once

#include <QString>
#include <QStringList>

// What a database holds of the program's tables, checked before they are used.
namespace store {

class Database;

// Throws, naming what is missing, where the table or one of the columns is
// not there (a file changed by hand or damaged).
void requireColumns(Database &db, const QString &table, const QStringList &columns);
// Whether one of the program's tables, brought by schema version
// sinceVersion, can be used: false in an older database that does not have
// it yet (opened only for reading); throws as requireColumns where the
// database should have it.
bool usableTable(Database &db, const QString &table, int sinceVersion, const QStringList &columns);

// The columns for a SELECT list: each as it is where the table has it,
// NULL where a later version added it and a file kept read-only since
// before lacks it.
QString columnsOrNull(Database &db, const QString &table, const QStringList &columns);

// The schema version of an open database: its meta table's, 0 for a file
// without one (the children and norm tables alone, made by hand or by an older
// tool). A version newer than this program's is refused with a message
// naming both.
int schemaVersion(Database &db);

} // namespace store
