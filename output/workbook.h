#pragma once

#include "listing.h"

#include <QList>
#include <QString>
#include <functional>

typedef struct lxw_workbook lxw_workbook;
typedef struct lxw_worksheet lxw_worksheet;

namespace store {
class RecordSet;
}

namespace output {

// Where the export writes: add a workbook, name its first sheet, set cells
// (rows and columns from 1, every value as text), then finish it, which
// hands the finished workbook to the user. Failures throw store::Error.
class Spreadsheet
{
public:
    virtual ~Spreadsheet() = default;
    virtual void addWorkbook() = 0;
    virtual void setSheetName(const QString &name) = 0;
    virtual void setCell(int row, int column, const QString &text) = 0;
    virtual void finish() = 0;
    // The most rows a sheet holds.
    virtual int rowLimit() const = 0;
};

// The application as a real .xlsx file written with libxlsxwriter, a row at a
// time (constant memory: a million rows cost no more than ten). Cells must
// come in row order. finish completes the file and hands it to shown; an
// unfinished file is removed.
class XlsxSpreadsheet : public Spreadsheet
{
public:
    XlsxSpreadsheet(const QString &path, std::function<void(const QString &)> shown);
    ~XlsxSpreadsheet() override;

    void addWorkbook() override;
    void setSheetName(const QString &name) override;
    void setCell(int row, int column, const QString &text) override;
    void finish() override;
    int rowLimit() const override;

private:
    [[noreturn]] void fail(int error) const;
    QString m_path;
    std::function<void(const QString &)> m_shown;
    lxw_workbook *m_workbook = nullptr;
    lxw_worksheet *m_sheet = nullptr;
};

// Throws the failure of writing the workbook at path with a libxlsxwriter
// error code, in the user's words.
[[noreturn]] void failWorkbook(const QString &path, int error);

// A grid column: its title and the field it shows.
struct GridColumn
{
    QString title;
    QString field;
};

// Copies the rows the view shows, in its order, into a new workbook: the
// sheet "测试工作薄", row 1 the column titles, then a row per child. Does
// nothing if the view is closed. The view is left on its last row. When
// progress stops it, the workbook is not finished (and so not handed on).
void copyToSpreadsheet(store::RecordSet &view, const QList<GridColumn> &columns, Spreadsheet &application,
                       const Progress &progress = {});

// Writes the workbook of the view to path, replacing a file there only once
// the new one is complete. The caller has checked path (see
// store::checkOutputPath).
void exportWorkbook(store::RecordSet &view, const QList<GridColumn> &columns, const QString &path);

// The columns of the children grid: the eleven children columns, titled by name.
QList<GridColumn> childColumnsAsGrid();

} // namespace output
