#pragma once

#include <QString>

namespace store {

class Database;

// The demo children's rows, as inserted by createDatabase; norms give their
// plausible measures. Deterministic for a given today.
void insertDemoChildren(Database &db, const QString &normSet);

} // namespace store
