#pragma once

#include "sheet.h"
#include "store/rosterstage.h"

#include <QVariant>

// A class list's cells read as the values the children table keeps, as
// people type them: never guessed, refused with the reason where a cell
// does not read.
namespace import {

struct ValueRead
{
    QVariant value;  // null where the cell is empty
    QString problem; // why the cell does not read; empty where it does
    QString caution; // what to look at again in a value read (a birth month long ago)
};

// The cell as the field's value: a class or name as text (the blanks that
// line up a Chinese name taken out), the sex as 男/女 (M/F too, and 1/2
// where the user chose the column), the birth month as "2021-3" from a
// date in any of the usual forms or a date cell, weight, height,
// haemoglobin and vision as numbers, with full-width digits or a unit.
// A birth month after today is refused; one more than seven years before it
// is read with a caution.
ValueRead readValue(store::RosterField field, const Cell &cell, bool chosenColumn, const QDate &today);

} // namespace import
