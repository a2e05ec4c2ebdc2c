#pragma once

#include "store/engine/tableaccess.h"

#include <vector>

namespace store {

class Statement;

// Orders rows given as (row id, value) as order.kind says: empty values
// (NULL, "") first when ascending, last when descending; rows with equal
// values by id, ascending both ways. Each distinct value is ranked once, so
// a column of a million rows with few distinct values (classes, birth
// months) sorts in a blink.
// rows: a statement giving (row id, value) rows, stepped to its end here.
std::vector<qint64> sortRows(Statement &rows, const SortOrder &order);

} // namespace store
