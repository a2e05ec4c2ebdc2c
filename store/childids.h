#pragma once

#include <QList>

namespace store {

class Database;

// The 编号 of a new child: never one a child of the database has held, also
// one deleted since, whose kept check-ups still carry it. The highest given
// is kept in meta; a database from before that continues after the highest
// its children and kept check-ups hold.
qint64 newChildId(Database &db);
// As many new ids, in ascending order, each the caller's alone.
QList<qint64> newChildIds(Database &db, qint64 count);
// Notes an id given to a new child (inside the caller's transaction).
void keepChildId(Database &db, qint64 id);

} // namespace store
