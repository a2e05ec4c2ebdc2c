#pragma once

#include <QVariant>
#include <vector>

namespace store {

// The orders a title click gives, as users expect them for the column.
enum class SortKind {
    Class,  // the ten classes youngest first, other texts after them in pinyin
    Birth,  // year-month by date: 2003-5 before 2003-12
    Number, // by value; texts in a number column after the numbers
    Text,   // pinyin, runs of digits as numbers
};

// Orders rows given as (row id, value): empty values (NULL, "") first when
// ascending, last when descending; rows with equal values by id, ascending
// both ways. Each distinct value is ranked once, so a column of a million
// rows with few distinct values (classes, birth months) sorts in a blink.
// rows: a statement giving (row id, value) rows, stepped to its end here.
std::vector<qint64> sortRows(class Statement &rows, SortKind kind, bool descending);

} // namespace store
