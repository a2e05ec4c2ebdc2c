#pragma once

#include <QString>

namespace store {

class Database;

// Brings a database this program may write up to its schema version, in one
// transaction, by adding what it lacks (meta, the growth standard's lines, the
// report's thresholds, the teeth and hearing table, the notice's words);
// nothing the children and norm tables hold changes. A file that cannot be
// written is left as it is and works as before.
void upgradeSchema(Database &db);

} // namespace store
