#pragma once

#include <QString>

namespace store {

class Database;

bool hasTable(Database &db, const QString &name);

// The schema version of an open database: its meta table's, 0 for a file
// without one (the children and norm tables alone, made by hand or by an older
// tool). A version newer than this program's is refused with a message
// naming both.
int schemaVersion(Database &db);

// Brings a database this program may write up to its schema version, in one
// transaction, by adding what it lacks (meta, the growth standard's lines, the
// report's thresholds);
// nothing the children and norm tables hold changes. A file that cannot be
// written is left as it is and works as before.
void upgradeSchema(Database &db);

} // namespace store
