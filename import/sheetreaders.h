#pragma once

#include "sheet.h"

#include <QFile>
#include <QSet>

// The readers of each kind of spreadsheet file, for openSheet.
namespace import {

// The readers of a file openSheet has opened, and its path for messages;
// the old workbook's reader opens the file by its path.
std::unique_ptr<SheetReader> openWorkbook(std::unique_ptr<QFile> file, const QString &path, const QString &sheet); // .xlsx
std::unique_ptr<SheetReader> openOldWorkbook(const QString &path, const QString &sheet); // .xls
// The names of an old workbook's hidden sheets; none where that cannot be told.
QSet<QString> hiddenOldWorkbookSheets(const QString &path);
std::unique_ptr<SheetReader> openTextTable(std::unique_ptr<QFile> file, const QString &path); // .csv, .txt

// "工作表“名”" or "" for a text file, to begin a message with.
QString sheetWords(const QString &sheet);

} // namespace import
