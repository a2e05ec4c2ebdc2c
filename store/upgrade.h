#pragma once

#include <QString>

namespace store {

class Database;

bool hasTable(Database &db, const QString &name);

// Throws, naming what is missing, where the table or one of the columns is
// not there (a file changed by hand or damaged).
void requireColumns(Database &db, const QString &table, const QStringList &columns);
// Whether one of the program's tables, brought by schema version
// sinceVersion, can be used: false in an older database that does not have
// it yet (opened only for reading); throws as requireColumns where the
// database should have it.
bool usableTable(Database &db, const QString &table, int sinceVersion, const QStringList &columns);

// The schema version of an open database: its meta table's, 0 for a file
// without one (the children and norm tables alone, made by hand or by an older
// tool). A version newer than this program's is refused with a message
// naming both.
int schemaVersion(Database &db);

// Brings a database this program may write up to its schema version, in one
// transaction, by adding what it lacks (meta, the growth standard's lines, the
// report's thresholds, the teeth and hearing table, the notice's words);
// nothing the children and norm tables hold changes. A file that cannot be
// written is left as it is and works as before.
void upgradeSchema(Database &db);

} // namespace store
