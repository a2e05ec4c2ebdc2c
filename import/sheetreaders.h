#pragma once

#include "sheet.h"

// The readers of each kind of spreadsheet file, for openSheet.
namespace import {

std::unique_ptr<SheetReader> openWorkbook(const QString &path, const QString &sheet); // .xlsx
std::unique_ptr<SheetReader> openOldWorkbook(const QString &path, const QString &sheet); // .xls
std::unique_ptr<SheetReader> openTextTable(const QString &path); // .csv, .txt

// "工作表“名”" or "" for a text file, to begin a message with.
QString sheetWords(const QString &sheet);

} // namespace import
