#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>

class QIODevice;
class QProcessEnvironment;

// The rows of one sheet of a spreadsheet file (.xlsx, .xls, .csv/.txt),
// read top to bottom a row at a time, whatever the file's kind.
namespace import {

struct Cell
{
    enum class Kind {
        Empty,
        Text,
        Number,
        Date,    // a cell the spreadsheet keeps as a date
        NoValue, // a formula whose result the file does not hold, or an error value (#N/A)
        Unreadable, // bytes that do not read as text in the file's encoding; text says why
    };
    Kind kind = Kind::Empty;
    QString text; // Text; for NoValue what the cell holds instead
    double number = 0;
    QDate date;
};

// One row: the cells of columns A, B, … (trailing empty cells may be missing).
struct SheetRow
{
    qint64 number = 0; // the row's number in the sheet, from 1
    QList<Cell> cells;
};

class SheetReader
{
public:
    virtual ~SheetReader() = default;
    // The sheet's name as the file gives it; empty for a text file.
    virtual QString sheetName() const = 0;
    // The next row that holds anything; false at the end. Throws
    // store::Error on a damaged file or one past the limits below.
    bool next(SheetRow &row);
    // Only the first count columns of the rows still to come are wanted:
    // the cells to the right of them are read past, not kept.
    void keepColumns(int count) { m_columnsKept = count; }

protected:
    // The next row that holds anything, as the file gives it.
    virtual bool nextRow(SheetRow &row) = 0;
    int columnsKept() const { return m_columnsKept; }

private:
    int m_columnsKept = std::numeric_limits<int>::max();
};

// Limits no class list comes near, so that a hostile file fails cleanly and
// soon, in little memory. They hold over the whole file: rows (blank ones
// too: a row's number counts), columns of a row (Excel's own), characters in
// a cell (Excel's own), bytes a workbook unpacks to in all, the shared
// texts of a workbook and their characters, and how deep its elements nest.
inline constexpr qint64 kMaxRows = 200000;
inline constexpr int kMaxColumns = 16384;
inline constexpr qsizetype kMaxCellChars = 32767;
inline constexpr qint64 kMaxPartBytes = 512LL * 1024 * 1024;
inline constexpr qsizetype kMaxSharedStrings = 1000000;
inline constexpr qsizetype kMaxSharedChars = 16000000;
inline constexpr int kMaxDepth = 64;

// The sheet of a file by its name, or its first sheet where sheet is empty.
// The kind of file is told by its content, then by its ending. Throws
// store::Error with the reason in the user's words.
std::unique_ptr<SheetReader> openSheet(const QString &path, const QString &sheet = {});

// Old workbooks (.xls) are read with FreeXL, in this process unless the
// program says otherwise: it runs the reader in a child process of its own
// (readInChildProcess), so that a damaged file that upsets the reader
// cannot harm the program.
using SheetOpener = std::function<std::unique_ptr<SheetReader>(const QString &path, const QString &sheet)>;
void setOldWorkbookReader(SheetOpener opener);
// The old workbook read here, whatever the program says.
std::unique_ptr<SheetReader> readOldWorkbookHere(const QString &path, const QString &sheet);

// The rows of the sheet open opens as lines on out, for a parent process to
// read, or why it cannot be read; 0, or 1 where it cannot. And those lines,
// read from a child process started with the program and arguments, as a
// sheet again (file names the file in messages): a child that stops
// half-way is a damaged file.
int writeRows(const std::function<std::unique_ptr<SheetReader>()> &open, QIODevice &out);
std::unique_ptr<SheetReader> readInChildProcess(const QString &program, const QStringList &arguments,
                                                const QProcessEnvironment &environment, const QString &file);

// The text without the characters that show nothing (zero-width spaces and
// joiners, direction marks, a byte order mark, soft hyphens): a name typed
// with one is the same name.
QString withoutInvisible(const QString &text);
// The text with its control and invisible characters shown, for a message
// ("王芳<U+0000>").
QString shownVisibly(const QString &text);

// The column's letters (0 → A, 26 → AA).
QString columnLetters(int column);

// Throws the error for a cell past the limit, a row past the last one a
// list may have, a row of more columns than a sheet has.
[[noreturn]] void cellTooLong(qint64 row, int column);
[[noreturn]] void tooManyRows();
[[noreturn]] void tooManyColumns(qint64 row);
// The first sheets' names, and how many there are where there are more
// ("说明、大一班……共 31 个").
QString namedSheets(const QStringList &sheets);
// Throws the error for a sheet the file does not have, naming the first of
// those it has.
[[noreturn]] void noSuchSheet(const QString &shownFile, const QString &wanted, const QStringList &sheets);

} // namespace import
