// The health-check report as a workbook that prints as it looks: A4 across,
// one page wide, titles repeated on every page, borders, numbers to the right.
#include "report.h"

#include "store/base/error.h"
#include "store/base/files.h"
#include "workbook.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <xlsxwriter.h>

namespace output {

namespace ev = evaluation;

namespace {

// The cell formats of a report sheet.
struct Formats
{
    explicit Formats(lxw_workbook *workbook)
    {
        const auto bordered = [workbook] {
            lxw_format *f = workbook_add_format(workbook);
            format_set_border(f, LXW_BORDER_THIN);
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            return f;
        };
        title = workbook_add_format(workbook);
        format_set_bold(title);
        format_set_font_size(title, 14);
        header = bordered();
        format_set_bold(header);
        format_set_text_wrap(header);
        format_set_align(header, LXW_ALIGN_CENTER);
        text = bordered();
        format_set_text_wrap(text);
        for (int decimals = 0; decimals < 3; ++decimals) {
            number[decimals] = bordered();
            format_set_align(number[decimals], LXW_ALIGN_RIGHT);
        }
        format_set_num_format(number[1], "0.0");
        format_set_num_format(number[2], "0.00");
    }
    lxw_format *title, *header, *text;
    lxw_format *number[3]; // as stored, one decimal, two decimals
};

// A sheet written row by row (the workbook keeps constant memory): a title,
// the heading line, the table's titles (repeated on every printed page),
// its rows in borders, and lines of text under it.
class Sheet
{
public:
    Sheet(lxw_workbook *workbook, const Formats &formats, const QString &name, const QString &path)
        : m_path(path), m_formats(formats)
    {
        m_sheet = workbook_add_worksheet(workbook, name.toUtf8().constData());
        if (!m_sheet)
            throw store::Error(QStringLiteral("不能建立工作表 %1").arg(name));
        worksheet_set_landscape(m_sheet);
        worksheet_set_paper(m_sheet, 9); // A4
        worksheet_set_margins(m_sheet, 0.4, 0.4, 0.5, 0.5);
        worksheet_fit_to_pages(m_sheet, 1, 0); // one page wide, as long as it takes
        worksheet_center_horizontally(m_sheet);
    }

    // Column widths in characters (a Chinese character is about two); the
    // columns given are the ones printed.
    void setWidths(const QList<double> &widths)
    {
        m_columns = widths.size();
        m_width = 0;
        for (qsizetype c = 0; c < widths.size(); ++c) {
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), widths.at(c), nullptr);
            m_width += widths.at(c);
        }
    }

    void title(const QString &text) { line(text, m_formats.title); }
    // A line of text over the table's width: a longer one goes on as many
    // rows as it needs (text spilling past the printed columns would be cut,
    // and a sheet written row by row cannot merge cells).
    void line(const QString &text, lxw_format *format = nullptr)
    {
        QString part;
        double width = 0;
        for (const QChar c : text) {
            const double w = c.unicode() < 0x2E80 ? 1.1 : 2.1;
            if (width + w > m_width * 0.95 && !part.isEmpty()) {
                check(worksheet_write_string(m_sheet, m_row++, 0, part.toUtf8().constData(), format));
                part.clear();
                width = 0;
            }
            part += c;
            width += w;
        }
        if (!part.isEmpty())
            check(worksheet_write_string(m_sheet, m_row, 0, part.toUtf8().constData(), format));
        ++m_row;
    }
    // Prints the table's columns and every row written.
    void setPrintArea() { check(worksheet_print_area(m_sheet, 0, 0, m_row - 1, lxw_col_t(m_columns - 1))); }
    // The table's titles: printed again at the top of every page.
    void titles(const QStringList &texts, double height)
    {
        worksheet_set_row(m_sheet, m_row, height, nullptr);
        check(worksheet_repeat_rows(m_sheet, 0, m_row));
        for (qsizetype c = 0; c < texts.size(); ++c)
            check(worksheet_write_string(m_sheet, m_row, lxw_col_t(c), texts.at(c).toUtf8().constData(), m_formats.header));
        ++m_row;
    }
    void write(const CellRow &row)
    {
        for (qsizetype c = 0; c < row.size(); ++c) {
            const Cell &cell = row.at(c);
            const lxw_col_t column = lxw_col_t(c);
            if (cell.isNumber()) {
                lxw_format *format = m_formats.number[cell.decimals == 1 || cell.decimals == 2 ? cell.decimals : 0];
                check(worksheet_write_number(m_sheet, m_row, column, cell.value.toDouble(), format));
            } else if (const QString text = cell.text(); !text.isEmpty()) {
                check(worksheet_write_string(m_sheet, m_row, column, text.toUtf8().constData(), m_formats.text));
            } else {
                check(worksheet_write_blank(m_sheet, m_row, column, m_formats.text));
            }
        }
        ++m_row;
    }

private:
    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR)
            failWorkbook(m_path, error);
    }
    QString m_path;
    const Formats &m_formats;
    lxw_worksheet *m_sheet = nullptr;
    lxw_row_t m_row = 0;
    qsizetype m_columns = 1;
    double m_width = 80;
};

// Widths that fit the titles: a column as wide as its title's longest part
// when wrapped on two lines, the wider columns given.
QList<double> widthsFor(const QStringList &titles, const QHash<QString, double> &wider)
{
    QList<double> widths;
    for (const QString &t : titles)
        widths << wider.value(t, std::max(5.0, double((t.size() + 1) / 2) * 2 + 1.5));
    return widths;
}

} // namespace

void writeReportWorkbook(const ev::HealthReport &report, const QList<ev::FollowUp> &children, const QString &path)
{
    if (children.size() + 4 > qsizetype(LXW_ROW_MAX))
        throw store::Error(QStringLiteral("需随访儿童 %1 名，超过了一个工作表最多 %2 行的上限；请先按班级筛选")
                               .arg(children.size())
                               .arg(LXW_ROW_MAX));
    store::PartFile partial(path);
    const QByteArray file = QFile::encodeName(partial.path());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(file.constData(), &options);
    if (!workbook)
        throw store::Error(QStringLiteral("不能新建 Excel 文件：%1").arg(QDir::toNativeSeparators(path)));
    try {
        const Formats formats(workbook);
        const QString heading = headingLine(report, Names::AsTyped);

        Sheet statistics(workbook, formats, QStringLiteral("体检统计"), path);
        statistics.setWidths(widthsFor(classTableTitles(report), {{QStringLiteral("班级"), 10}, {QStringLiteral("园所"), 16}}));
        statistics.title(reportTitle(report));
        statistics.line(heading);
        statistics.titles(classTableTitles(report), 45);
        for (const CellRow &row : countRows(report, classTableRow))
            statistics.write(row);
        statistics.line({});
        statistics.line(QStringLiteral("判定标准"));
        for (const QString &line : thresholdLines(report))
            statistics.line(line);
        statistics.line({});
        statistics.line(signatureLine());
        statistics.setPrintArea();

        Sheet list(workbook, formats, QStringLiteral("需随访儿童"), path);
        list.setWidths(widthsFor(followUpTitles(report.byKindergarten()), {{QStringLiteral("园所"), 16},
                                                          {QStringLiteral("编号"), 6},
                                                    {QStringLiteral("班级"), 9},
                                                    {QStringLiteral("姓名"), 9},
                                                    {QStringLiteral("出生年月"), 9},
                                                    {QStringLiteral("结果"), 30},
                                                    {QStringLiteral("与上次相比"), 26}}));
        list.title(reportTitle(report));
        list.line(heading);
        list.titles(followUpTitles(report.byKindergarten()), 30);
        for (const ev::FollowUp &child : children)
            list.write(followUpRow(child, report.byKindergarten()));
        list.line({});
        list.line(signatureLine());
        list.setPrintArea();

        Sheet growth(workbook, formats, QStringLiteral("生长情况"), path);
        growth.setWidths(widthsFor(growthTitles(report), {{QStringLiteral("班级"), 10}, {QStringLiteral("园所"), 16}}));
        growth.title(reportTitle(report));
        growth.line(heading);
        growth.line(growthNote());
        growth.titles(growthTitles(report), 45);
        for (const CellRow &row : countRows(report, growthRow))
            growth.write(row);
        growth.line({});
        growth.line(signatureLine());
        growth.setPrintArea();
    } catch (...) {
        workbook_close(workbook);
        throw;
    }
    if (const lxw_error error = workbook_close(workbook); error != LXW_NO_ERROR)
        failWorkbook(path, error);
    partial.putInPlace(true);
}

} // namespace output
