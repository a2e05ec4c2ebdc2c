#pragma once

#include "sheet.h"
#include "store/base/error.h"
#include "store/rosterstage.h"

#include <QPair>

#include <array>
#include <optional>

// Where a class list keeps each of its fields: found by the titles of a
// header row near the top, or named by the user.
namespace import {

using store::RosterField;
using store::kRosterFields;

// A column title the user names, and the field it holds (姓名, 出生年月 …).
using ColumnChoice = QPair<QString, QString>;

struct RosterColumns
{
    qint64 headerRow = 0;
    QStringList titles; // the header row's texts, by column
    std::array<int, kRosterFields> column;       // -1 where the list has no such column
    std::array<bool, kRosterFields> chosen{};    // named by the user rather than found
    RosterColumns() { column.fill(-1); }
    int operator[](RosterField f) const { return column[static_cast<int>(f)]; }
};

// The rows above the header that are looked at, at most.
inline constexpr int kHeaderSearchRows = 10;

// The field a column title names, as class lists write them (出生日期,
// 体重(kg), 左眼 …); none for any other title.
std::optional<RosterField> fieldOfTitle(const QString &title);

// Where the header or its columns cannot be settled: the row most like a
// header, with the fields it is sure of, for the user to choose the rest.
class ColumnsError : public store::Error
{
public:
    ColumnsError(const QString &message, RosterColumns guess) : store::Error(message), m_guess(std::move(guess)) {}
    const RosterColumns &guess() const { return m_guess; }

private:
    RosterColumns m_guess;
};

// The header among the first rows of a sheet, and the columns of the
// fields; throws ColumnsError where a choice names no title or no field,
// two columns hold one field, or the name, sex or birth month is missing.
RosterColumns findColumns(const QList<SheetRow> &firstRows, const QList<ColumnChoice> &choices, const QString &sheet);

// The names a choice may give a field: the children table's columns; and
// the name of no field, for a column to leave out.
QStringList fieldNames();
QString ignoredColumn();

} // namespace import
