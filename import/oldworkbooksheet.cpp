// Workbooks of Excel 97 to 2003 (.xls), read with FreeXL, which gives the
// texts in UTF-8 whatever the file's code page, and date cells as dates.
#include "sheetreaders.h"

#include "store/base/error.h"

#include <freexl.h>

#include <QDir>
#include <QFile>

namespace import {

namespace {

class OldWorkbook final : public SheetReader
{
public:
    OldWorkbook(const QString &path, const QString &sheet) : m_shown(QDir::toNativeSeparators(path))
    {
        const int opened = freexl_open(QFile::encodeName(path).constData(), &m_file.handle);
        m_handle = m_file.handle;
        if (opened != FREEXL_OK) {
            m_file.handle = nullptr; // FreeXL has let go of what it had
            // A workbook of today with a password is kept in the same kind
            // of container as an old one: which it is cannot be told.
            throw store::Error(QStringLiteral("%1 有密码保护或已损坏，读不了；请在 Excel 中打开，去掉密码，另存为 .xlsx 后再导入").arg(m_shown));
        }
        unsigned int password = 0;
        if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
            throw store::Error(QStringLiteral("%1 有密码保护，请在 Excel 中去掉密码后再导入").arg(m_shown));
        unsigned int count = 0;
        freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count);
        QStringList names;
        int chosen = -1;
        // Without a sheet named, the first that is not hidden, as in a workbook of today.
        const QSet<QString> hidden = sheet.isEmpty() ? hiddenOldWorkbookSheets(path) : QSet<QString>();
        for (unsigned int i = 0; i < count; ++i) {
            const char *name = nullptr;
            freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(i), &name);
            names << QString::fromUtf8(name ? name : "");
            if (chosen < 0 && (sheet.isEmpty() ? !hidden.contains(names.last()) : names.last() == sheet))
                chosen = int(i);
        }
        if (chosen < 0) {
            if (sheet.isEmpty() && !names.isEmpty())
                throw store::Error(QStringLiteral("%1 的工作表都是隐藏的；请用 --sheet 指定要读的工作表（有：%2）").arg(m_shown, namedSheets(names)));
            if (sheet.isEmpty() || names.isEmpty())
                throw store::Error(QStringLiteral("%1 里找不到工作表：文件可能已损坏，或有读不了的内容；请在 Excel 或 WPS 中打开，另存为 .xlsx 后再导入").arg(m_shown));
            noSuchSheet(m_shown, sheet, names);
        }
        m_name = names.at(chosen);
        if (freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(chosen)) != FREEXL_OK
            || freexl_worksheet_dimensions(m_handle, &m_rows, &m_columns) != FREEXL_OK)
            throw store::Error(QStringLiteral("%1 不是能读的 Excel 工作簿（文件已损坏）；请在 Excel 或 WPS 中打开，另存为 .xlsx 后再导入").arg(m_shown));
    }
    QString sheetName() const override { return m_name; }

    bool nextRow(SheetRow &row) override
    {
        while (m_next < m_rows) {
            const unsigned int r = m_next++;
            row.number = r + 1;
            row.cells.clear();
            const int columns = std::min<int>(m_columns, columnsKept());
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                if (freexl_get_cell_value(m_handle, r, c, &value) != FREEXL_OK)
                    throw store::Error(QStringLiteral("%1 不是能读的 Excel 工作簿（文件已损坏）").arg(m_shown));
                Cell cell = cellOf(value);
                if (cell.text.size() > kMaxCellChars)
                    cellTooLong(row.number, c);
                if (cell.kind == Cell::Kind::Empty)
                    continue;
                row.cells.resize(c);
                row.cells << cell;
            }
            if (row.cells.isEmpty())
                continue;
            return true;
        }
        return false;
    }

private:
    static Cell cellOf(const FreeXL_CellValue &value)
    {
        Cell cell;
        switch (value.type) {
        case FREEXL_CELL_INT:
            cell.kind = Cell::Kind::Number;
            cell.number = value.value.int_value;
            break;
        case FREEXL_CELL_DOUBLE:
            cell.kind = Cell::Kind::Number;
            cell.number = value.value.double_value;
            break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
            cell.text = QString::fromUtf8(value.value.text_value);
            cell.kind = cell.text.isEmpty() ? Cell::Kind::Empty : Cell::Kind::Text;
            break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
            cell.text = QString::fromUtf8(value.value.text_value);
            cell.date = QDate::fromString(cell.text.left(10), Qt::ISODate);
            cell.kind = cell.date.isValid() ? Cell::Kind::Date : Cell::Kind::Text;
            break;
        case FREEXL_CELL_TIME:
            cell.text = QString::fromUtf8(value.value.text_value);
            cell.kind = Cell::Kind::Text;
            break;
        default:
            break;
        }
        return cell;
    }

    // Closed also where the constructor gives up half-way.
    struct File
    {
        const void *handle = nullptr;
        ~File()
        {
            if (handle)
                freexl_close(handle);
        }
    } m_file;
    const void *m_handle = nullptr;
    QString m_shown;
    QString m_name;
    unsigned int m_rows = 0;
    unsigned short m_columns = 0;
    unsigned int m_next = 0;
};

} // namespace

std::unique_ptr<SheetReader> readOldWorkbookHere(const QString &path, const QString &sheet)
{
    return std::make_unique<OldWorkbook>(path, sheet);
}

namespace {

SheetOpener &oldWorkbookReader()
{
    static SheetOpener current = readOldWorkbookHere;
    return current;
}

} // namespace

void setOldWorkbookReader(SheetOpener opener)
{
    oldWorkbookReader() = opener ? std::move(opener) : SheetOpener(readOldWorkbookHere);
}

std::unique_ptr<SheetReader> openOldWorkbook(const QString &path, const QString &sheet)
{
    return oldWorkbookReader()(path, sheet);
}

} // namespace import
