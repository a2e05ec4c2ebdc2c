#pragma once

#include "store/engine/tableaccess.h"

#include <QByteArrayView>

#include <functional>
#include <vector>

namespace store {

// One row's id and the value it is sorted by, as an engine read it.
struct SortValue
{
    enum class Type { Null, Number, Text };
    qint64 id = 0;
    Type type = Type::Null;
    double number = 0;
    QByteArrayView utf8; // a text, valid until the next row is asked for
};

// Gives the next row into value; false when there are no more.
using SortSource = std::function<bool(SortValue &value)>;

// Orders rows given as (row id, value) as order.kind says: empty values
// (NULL, "") first when ascending, last when descending; rows with equal
// values by id, ascending both ways. Each distinct value is ranked once, so
// a column of a million rows with few distinct values (classes, birth
// months) sorts in a blink.
std::vector<qint64> sortRows(const SortSource &rows, const SortOrder &order);

} // namespace store
