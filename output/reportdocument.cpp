// The health-check report as a printable document and as a PDF.
#include "report.h"

#include "store/base/error.h"
#include "store/base/files.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>

namespace output {

namespace ev = evaluation;

namespace {

QString cellHtml(const QString &text, const char *tag = "td")
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), text.toHtmlEscaped());
}

QString tableHtml(const QStringList &titles, const QList<CellRow> &rows)
{
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" width=\"100%\"><thead><tr>");
    for (const QString &title : titles)
        html += cellHtml(title, "th");
    html += QStringLiteral("</tr></thead>");
    for (const CellRow &row : rows) {
        html += QStringLiteral("<tr>");
        for (const Cell &cell : row)
            html += cellHtml(cell.isNumber() ? cell.text() : isolated(cell.text()));
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Only the columns at positions.
QString tableHtml(const QStringList &titles, const QList<CellRow> &rows, const QList<int> &positions)
{
    QStringList someTitles;
    for (int p : positions)
        someTitles << titles.at(p);
    QList<CellRow> someRows;
    for (const CellRow &row : rows) {
        CellRow cells;
        for (int p : positions)
            cells << row.at(p);
        someRows << cells;
    }
    return tableHtml(someTitles, someRows);
}

} // namespace

void fillReportDocument(QTextDocument &document, const ev::HealthReport &report, const QList<ev::FollowUp> &children)
{
    // The layout of a table grows with it in time and memory, and beyond
    // some ten thousand rows it silently gives a blank page: a longer list
    // is refused rather than handed on with less in it than asked for.
    if (children.size() > kMostChildrenInPdf)
        throw store::Error(QStringLiteral("需随访儿童有 %1 名，打印版（PDF）最多列 %2 名（约 170 页）：请按班级筛选后再输出，或输出 Excel 文件（.xlsx）")
                               .arg(children.size())
                               .arg(kMostChildrenInPdf));

    document.setDefaultFont(paperFont(7.5));
    document.setDocumentMargin(0);

    const QList<CellRow> classRows = countRows(report, classTableRow);
    QList<CellRow> childRows;
    childRows.reserve(children.size());
    for (const ev::FollowUp &child : children)
        childRows << followUpRow(child, report.byKindergarten());

    QString html = QStringLiteral("<h2 align=\"center\">儿童健康检查统计</h2>");
    html += QStringLiteral("<p>%1</p>").arg(headingLine(report, Names::Isolated).toHtmlEscaped());
    html += QStringLiteral("<p>截止日期：%1　　生长标准：%2</p>").arg(report.cutoff.toHtmlEscaped(), report.standard.toHtmlEscaped());
    html += QStringLiteral("<p><b>判定标准</b></p>");
    for (const QString &line : thresholdLines(report))
        html += QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
    const QList<QList<int>> sections = classTableSections();
    const QString rows = report.byKindergarten() ? QStringLiteral("各园") : QStringLiteral("各班");
    html += QStringLiteral("<p><b>%1统计：生长发育</b>（率为百分比，保留一位小数）</p>").arg(rows)
            + tableHtml(classTableTitles(report), classRows, sections.at(0));
    html += QStringLiteral("<p><b>%1统计：血红蛋白、视力、龋齿、听力</b>（率为各项受检人数中的百分比）</p>").arg(rows)
            + tableHtml(classTableTitles(report), classRows, sections.at(1));
    html += QStringLiteral("<p><b>%1</b></p>").arg(growthNote().toHtmlEscaped()) + tableHtml(growthTitles(report), countRows(report, growthRow));
    html += QStringLiteral("<p><b>需随访儿童</b>（%1 名）</p>").arg(children.size());
    html += children.isEmpty() ? QStringLiteral("<p>没有需要随访的儿童。</p>") : tableHtml(followUpTitles(report.byKindergarten()), childRows);
    html += QStringLiteral("<p><br/>%1</p>").arg(signatureLine().toHtmlEscaped());
    document.setHtml(html);
}

QFont paperFont(qreal pointSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("SimSun"),
                      QStringLiteral("宋体")});
    font.setPointSizeF(pointSize);
    return font;
}

void setUpPdf(QPdfWriter &writer, const QString &title)
{
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Tavrisk"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
}

void checkPdfComplete(const QString &written, const QString &target)
{
    // The writer does not report a failed write (a full disk): a complete
    // file starts with the header and ends with a cross-reference table
    // that stands where its last lines say.
    const auto fail = [&] { throw store::Error(QStringLiteral("不能写 PDF 文件：%1（文件没有写完整，可能是磁盘满了）").arg(QDir::toNativeSeparators(target))); };
    QFile file(written);
    if (!file.open(QIODevice::ReadOnly) || file.read(5) != "%PDF-")
        fail();
    const qint64 size = file.size();
    const qint64 tailFrom = std::max<qint64>(0, size - 256);
    if (!file.seek(tailFrom))
        fail();
    const QByteArray tail = file.readAll();
    const qsizetype at = tail.lastIndexOf("startxref");
    if (at < 0 || !tail.trimmed().endsWith("%%EOF"))
        fail();
    bool ok = false;
    const qint64 xref = tail.mid(at + 9).replace("%%EOF", "").trimmed().toLongLong(&ok);
    if (!ok || xref <= 0 || xref >= size || !file.seek(xref) || file.read(4) != "xref")
        fail();
}

void writeReportPdf(const ev::HealthReport &report, const QList<ev::FollowUp> &children, const QString &path)
{
    QTextDocument document;
    fillReportDocument(document, report, children);
    store::PartFile partial(path);
    {
        QPdfWriter writer(partial.path());
        setUpPdf(writer, reportTitle(report));
        document.print(&writer);
    }
    checkPdfComplete(partial.path(), path);
    partial.putInPlace(true);
}

} // namespace output
