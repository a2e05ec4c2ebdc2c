#pragma once

#include "rostercolumns.h"
#include "store/rosterstage.h"

namespace store {
class Database;
}

// Class lists and measurements from a spreadsheet into the children table.
namespace import {

struct RosterOptions
{
    QString sheet;                 // empty: the first sheet
    QString className;             // for rows without a class
    QList<ColumnChoice> choices;   // columns named by the user (--map 列名=字段)
    // The day of the import: a birth month after it, or more than seven
    // years before it, is no kindergarten child's; the list's measures are
    // kept as taken on it. Today where null.
    QDate today;
};

struct RosterOutcome : store::RosterCount
{
    QString sheet;         // the sheet read ("" for a text file)
    RosterColumns columns; // where the fields were found
    bool written = false;
    // Rows read that are worth a second look, and why ("第 3 行：C 列“出生年月”：…"),
    // as many as are listed of refusals.
    QStringList cautions;
    qint64 cautioned = 0;
};

// Reads the list and matches it with the children kept. With write set and
// nothing refused, keeps it all in one transaction; otherwise changes
// nothing. Throws store::Error where the file cannot be read at all.
RosterOutcome importRoster(store::Database &db, const QString &path, const RosterOptions &options, bool write);

// What the outcome comes to, in the user's words: the sheet and columns
// read (and the class given for rows without one), then the counts ("新儿童 3 名，更新 2 名，不变 40 名，不能导入 1 行").
QString columnsText(const RosterOutcome &outcome, const QString &className);
QString countsText(const store::RosterCount &count);
// The classes no kept child is in ("新班级：大一斑"), empty where there are none.
QString newClassesText(const store::RosterCount &count);
// The new children, one a line, each with the kept children it may be
// instead, and how many more there are ("……另有 5 名").
QStringList additionsText(const store::RosterCount &count);
// The cautions, and how many more there are.
QStringList cautionsText(const RosterOutcome &outcome);
// Why rows are refused, and how many more rows are, unnamed ("……另有 5 行").
QStringList refusalsText(const store::RosterCount &count);

} // namespace import
