#include "workbook.h"

#include "store/base/error.h"
#include "store/base/files.h"
#include "store/records/recordset.h"
#include "store/base/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

namespace output {

XlsxSpreadsheet::XlsxSpreadsheet(const QString &path, std::function<void(const QString &)> shown)
    : m_path(path), m_shown(std::move(shown))
{
}

XlsxSpreadsheet::~XlsxSpreadsheet()
{
    if (m_workbook) {
        workbook_close(m_workbook);
        QFile::remove(m_path);
    }
}

void failWorkbook(const QString &path, int error)
{
    throw store::Error(QStringLiteral("写 Excel 文件 %1 失败：%2")
                           .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(lxw_error(error)))));
}

void XlsxSpreadsheet::fail(int error) const
{
    failWorkbook(m_path, error);
}

void XlsxSpreadsheet::addWorkbook()
{
    const QByteArray file = QFile::encodeName(m_path);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    m_workbook = workbook_new_opt(file.constData(), &options);
    if (!m_workbook)
        throw store::Error(QStringLiteral("不能新建 Excel 文件：%1").arg(QDir::toNativeSeparators(m_path)));
}

void XlsxSpreadsheet::setSheetName(const QString &name)
{
    if (!m_workbook || m_sheet)
        return;
    const QByteArray utf8 = name.toUtf8();
    m_sheet = workbook_add_worksheet(m_workbook, utf8.constData());
    if (!m_sheet)
        throw store::Error(QStringLiteral("不能建立工作表 %1").arg(name));
}

void XlsxSpreadsheet::setCell(int row, int column, const QString &text)
{
    if (!m_sheet)
        setSheetName(QStringLiteral("Sheet1"));
    if (text.isEmpty())
        return; // an empty text is an empty cell
    const QByteArray utf8 = text.toUtf8();
    const lxw_error error = worksheet_write_string(m_sheet, lxw_row_t(row - 1), lxw_col_t(column - 1), utf8.constData(), nullptr);
    if (error != LXW_NO_ERROR)
        fail(error);
}

void XlsxSpreadsheet::finish()
{
    if (!m_workbook)
        return;
    const lxw_error error = workbook_close(m_workbook);
    m_workbook = nullptr;
    if (error != LXW_NO_ERROR) {
        QFile::remove(m_path);
        fail(error);
    }
    if (m_shown)
        m_shown(m_path);
}

int XlsxSpreadsheet::rowLimit() const
{
    return LXW_ROW_MAX;
}

void copyToSpreadsheet(store::RecordSet &view, const QList<GridColumn> &columns, Spreadsheet &application,
                       const Progress &progress)
{
    static const QString sheet = QStringLiteral("测试工作薄");
    application.addWorkbook();
    application.setSheetName(sheet);
    if (!view.isActive())
        return;
    if (view.rowCount() + 1 > application.rowLimit()) {
        throw store::Error(QStringLiteral("要输出 %1 名儿童，超过了一个工作表最多 %2 行的上限；请先按班级筛选")
                               .arg(view.rowCount())
                               .arg(application.rowLimit()));
    }
    const store::QuietWalk walk(view);
    view.first();
    for (int i = 0; i < columns.size(); ++i)
        application.setCell(1, i + 1, columns.at(i).title);
    QList<store::Field> fields;
    for (const GridColumn &c : columns)
        fields << view.field(c.field);
    for (int r = 1; !view.atEnd(); view.next()) {
        if (progress && (r - 1) % kProgressRows == 0 && !progress(r - 1, view.rowCount()))
            return;
        ++r;
        for (int j = 0; j < fields.size(); ++j)
            application.setCell(r, j + 1, fields.at(j).text());
    }
    if (progress)
        progress(view.rowCount(), view.rowCount());
    application.finish();
}

void exportWorkbook(store::RecordSet &view, const QList<GridColumn> &columns, const QString &path)
{
    store::PartFile partial(path);
    bool written = false;
    XlsxSpreadsheet workbook(partial.path(), [&](const QString &) { written = true; });
    copyToSpreadsheet(view, columns, workbook);
    if (written)
        partial.putInPlace(true);
}

QList<GridColumn> childColumnsAsGrid()
{
    QList<GridColumn> columns;
    for (const QString &name : store::schema::childColumns())
        columns << GridColumn{name, name};
    return columns;
}

} // namespace output
