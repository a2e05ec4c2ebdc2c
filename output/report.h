#pragma once

#include "evaluation/report.h"
#include "store/checkups.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QFont;
class QPdfWriter;
class QTextDocument;

// The health-check report written out: CSV, a workbook, a printable document.
namespace output {

// One cell of the report: a number or a text (or empty), and for a number
// the decimals it is shown with (-1: as stored, shortest form).
struct Cell
{
    QVariant value;
    int decimals = -1;
    QString text() const;
    bool isNumber() const;
};
using CellRow = QList<Cell>;

// A text typed by a user, set apart for display (Unicode's first-strong
// isolate): a right-to-left mark in a name turns only the name, never the
// title or line it stands in.
QString isolated(const QString &text);

// The fixed titles of the statistics and of the follow-up list.
const QStringList &statisticsTitles();
const QStringList &followUpTitles();
CellRow statisticsRow(const evaluation::ClassCounts &counts);
// The class table as the workbook, the PDF and the page show it: the
// statistics, then the 重度 counts of 低体重, 生长迟缓 and 消瘦 (the CSV's
// titles stay as scripts know them).
const QStringList &classTableTitles();
// The same with the report's rows named: 班级, or a district's 园所.
QStringList classTableTitles(const evaluation::HealthReport &report);
CellRow classTableRow(const evaluation::ClassCounts &counts);
// A table of the report's counts: a row per class (or kindergarten), then 合计.
QList<CellRow> countRows(const evaluation::HealthReport &report, CellRow (*row)(const evaluation::ClassCounts &));
CellRow followUpRow(const evaluation::FollowUp &child);
// The same where the list names each child's kindergarten first (a district's).
QStringList followUpTitles(bool withKindergarten);
CellRow followUpRow(const evaluation::FollowUp &child, bool withKindergarten);

// Growth since the check-ups kept before the round, per class and in
// total: the children measured both times, how many gained height and
// weight, the median gain per month (fixed titles; the report's rows named).
const QStringList &growthTitles();
QStringList growthTitles(const evaluation::HealthReport &report);
CellRow growthRow(const evaluation::ClassCounts &counts);
// The same as CSV: the titles, a row per class, then 合计.
QString growthCsv(const evaluation::HealthReport &report);
// What the growth table compares, a line above it.
QString growthNote();

// A child's kept check-ups as the history lists them (fixed titles).
const QStringList &historyTitles();
CellRow historyRow(const store::Checkup &checkup);

// The report's title line: the cut-off date and the standard.
QString reportTitle(const evaluation::HealthReport &report);
// The thresholds the report used, a line each.
QStringList thresholdLines(const evaluation::HealthReport &report);
// Who the report is from and the check-up's date (幼儿园、体检日期、体检单位
// （医生）、填表人); what is not set is a line to fill in by hand. For a page
// or a PDF the names are isolated; a workbook stores them as typed.
enum class Names { AsTyped, Isolated };
QString headingLine(const evaluation::HealthReport &report, Names names);
// The lines to sign under a report (填表人、审核人、日期).
QString signatureLine();
// The class table in two parts for paper, as positions in classTableTitles:
// 班级 with the growth findings and their 重度 counts, then 班级 with the
// findings that have their own denominators (血检、视力、龋齿、听力).
QList<QList<int>> classTableSections();

// A CSV record (RFC 4180): fields quoted where they hold a comma, a quote or
// a line break, CRLF at the end.
QString csvRecord(const QStringList &fields);
// The same for a row of cells: a text that a spreadsheet would take for a
// formula (starting with =, +, -, @, a tab or a carriage return) gets a
// leading apostrophe; numbers are written as they are.
QString csvRecord(const CellRow &row);
// The statistics as CSV: the titles, a row per class, then 合计.
QString statisticsCsv(const evaluation::HealthReport &report);

// Both sheets in a new .xlsx at path (replaced only once complete): 体检统计
// and 需随访儿童, each under a title and the heading line, numbers as
// numbers, lines to sign at the end; set up to print on A4 across, one page
// wide, the titles repeated on every page.
void writeReportWorkbook(const evaluation::HealthReport &report, const QList<evaluation::FollowUp> &children,
                         const QString &path);

// The most children to follow up that the printable report lists.
inline constexpr int kMostChildrenInPdf = 5000;

// The printable report (A4 across): title, date, standard, thresholds, the
// class table and the follow-up list. Needs a GUI application (fonts).
// Throws for more than kMostChildrenInPdf children.
void fillReportDocument(QTextDocument &document, const evaluation::HealthReport &report,
                        const QList<evaluation::FollowUp> &children);
// The font of the printed papers (report and notices): a Chinese sans
// serif that PDFs embed, at that size in points.
QFont paperFont(qreal pointSize);

// Sets a PDF up as the program's pages are: A4 across, 12 mm margins, titled.
void setUpPdf(QPdfWriter &writer, const QString &title);

// Throws where the PDF at written (for target) is not complete: the writer
// says nothing of a failed write.
void checkPdfComplete(const QString &written, const QString &target);

// The printable report as a PDF at path (replaced only once complete), the
// fonts embedded. Throws, changing nothing, for more than kMostChildrenInPdf
// children.
void writeReportPdf(const evaluation::HealthReport &report, const QList<evaluation::FollowUp> &children,
                    const QString &path);

} // namespace output
