#pragma once

#include "databasecopy.h"

namespace store {

// Moves one kindergarten's database (a file, or a server database of its
// own) into a district's database, under that kindergarten: its children,
// their kept check-ups and checks, its last promotion and its report heading.
// The district's norms, lines and thresholds stay the district's. Children
// get new numbers, after the district's highest, in their old order; their
// records follow them. Refused where the kindergarten already has children
// or kept check-ups, unless replace, which puts the source's in their place.
// All of it in one transaction, row counts compared, or nothing.
QList<CopiedTable> copyIntoKindergarten(const QString &source, const QString &district, const QString &kindergarten, bool replace);

} // namespace store
