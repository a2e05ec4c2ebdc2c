#include "checkupcommands.h"

#include "evaluation/districtreport.h"
#include "store/base/location.h"

#include "evaluation/checkuptasks.h"
#include "output/notice.h"
#include "output/report.h"
#include "store/findingwords.h"
#include "store/base/error.h"
#include "store/base/files.h"
#include "store/records/session.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <functional>

namespace app {

ReportForm reportForm(const QString &output)
{
    if (output.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return ReportForm::Workbook;
    if (output.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return ReportForm::Pdf;
    return ReportForm::Csv;
}

namespace {

// The CSV to a stream: the follow-up list as the pass finds the children,
// or a table of counts at its end.
void writeCsv(const std::function<evaluation::HealthReport(const std::function<void(const evaluation::FollowUp &)> &)> &make, CsvTable table,
              bool withKindergarten, QTextStream &stream)
{
    switch (table) {
    case CsvTable::FollowUps:
        stream << output::csvRecord(output::followUpTitles(withKindergarten));
        make([&](const evaluation::FollowUp &child) { stream << output::csvRecord(output::followUpRow(child, withKindergarten)); });
        break;
    case CsvTable::Statistics:
        stream << output::statisticsCsv(make({}));
        break;
    case CsvTable::Growth:
        stream << output::growthCsv(make({}));
        break;
    }
}

// A CSV written to standard output ("-") or, whole or not at all, to a file.
void writeCsvTo(const QString &output, QTextStream &out, const std::function<void(QTextStream &)> &write)
{
    if (output == QLatin1String("-")) {
        write(out);
        return;
    }
    store::PartFile partial(output);
    QFile file(partial.path());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw store::Error(QStringLiteral("不能写文件 %1：%2").arg(QDir::toNativeSeparators(output), file.errorString()));
    QTextStream stream(&file);
    write(stream);
    stream.flush();
    if (stream.status() != QTextStream::Ok || !file.flush())
        throw store::Error(QStringLiteral("不能写文件 %1：%2").arg(QDir::toNativeSeparators(output), file.errorString()));
    file.close();
    partial.putInPlace(true);
}

// A report as a workbook or a PDF: both hold the statistics and the
// children to follow up, collected as make's pass finds them.
void writeReportDocument(ReportForm form, const std::function<evaluation::HealthReport(const std::function<void(const evaluation::FollowUp &)> &)> &make,
                         const QString &output)
{
    QList<evaluation::FollowUp> children;
    const evaluation::HealthReport report = make([&](const evaluation::FollowUp &child) { children << child; });
    if (form == ReportForm::Workbook)
        output::writeReportWorkbook(report, children, output);
    else
        output::writeReportPdf(report, children, output);
}

} // namespace

void writeReport(store::Session &session, const evaluation::Cutoff &cutoff, const QString &output, ReportForm form, CsvTable table,
                 QTextStream &out)
{
    const auto report = [&](const std::function<void(const evaluation::FollowUp &)> &followUp) {
        return evaluation::reportChildren(session, cutoff, followUp);
    };
    if (form == ReportForm::Csv) {
        writeCsvTo(output, out, [&](QTextStream &stream) { writeCsv(report, table, false, stream); });
        return;
    }
    writeReportDocument(form, report, output);
}

void writeDistrictReport(const QStringList &databases, const evaluation::Cutoff &cutoff, const QString &output, CsvTable table,
                         QTextStream &out)
{
    const auto report = [&](const std::function<void(const evaluation::FollowUp &)> &followUp) {
        return databases.size() == 1 && store::isServerLocation(databases.first())
                   ? evaluation::reportByKindergarten(databases.first(), cutoff, followUp)
                   : evaluation::reportByDatabase(databases, cutoff, followUp);
    };
    if (const ReportForm form = reportForm(output); form != ReportForm::Csv) {
        writeReportDocument(form, report, output);
        return;
    }
    writeCsvTo(output, out, [&](QTextStream &stream) { writeCsv(report, table, true, stream); });
}

int writeNotices(store::Session &session, const evaluation::Cutoff &cutoff, const QString &output, bool followUps,
                 std::optional<qint64> child)
{
    const evaluation::Notices notices = evaluation::noticesFor(
        session, cutoff, followUps ? evaluation::Listed::ToFollowUp : evaluation::Listed::Everyone, child);
    output::writeNoticesPdf(notices.children, {notices.heading, cutoff.text(), store::readFindingWords(*session.database()), notices.headingsByChild, store::readWastingIndex(*session.database())}, output);
    return int(notices.children.size());
}

void archiveCheckups(store::Session &session, const evaluation::Cutoff &cutoff, QTextStream &err)
{
    err << evaluation::archivedText(evaluation::archiveChildren(session, cutoff)) << '\n';
}

void printHistory(store::Session &session, qint64 child, QTextStream &out, QTextStream &err)
{
    const QList<store::Checkup> kept = store::checkupsOf(*session.database(), child);
    if (store::childById(*session.database(), child).isEmpty()) {
        if (kept.isEmpty())
            throw store::Error(QStringLiteral("没有编号为 %1 的儿童").arg(child));
        err << QStringLiteral("编号为 %1 的儿童已经删除，下面是留下的体检存档。").arg(child) << '\n';
    }
    out << output::csvRecord(output::historyTitles());
    for (const store::Checkup &c : kept)
        out << output::csvRecord(output::historyRow(c));
}

namespace {

// The classes the mapping leaves alone, a line each.
void sayWhoStays(const QList<store::ClassMove> &staying, QTextStream &out)
{
    for (const store::ClassMove &m : staying) {
        const QString name = m.from.isEmpty() ? QStringLiteral("（没有班级）") : QStringLiteral("“%1”").arg(m.from);
        out << QStringLiteral("%1，%2 名儿童留在原班：升班对照中没有这个班级（可用 --map 指定）\n").arg(name).arg(m.children);
    }
}

} // namespace

void promoteClasses(store::Session &session, const QList<store::ClassMove> &mapping, bool apply, QTextStream &out,
                    QTextStream &err)
{
    store::Database &db = *session.database();
    const store::PromotionPreview preview = store::previewPromotion(db, mapping);
    if (!preview.doneThisYear.isEmpty() && !apply)
        err << QStringLiteral("%1，一学年只升一次班。").arg(preview.doneThisYear) << '\n';
    if (preview.notArchived > 0)
        err << QStringLiteral("有 %1 名儿童的本次体检尚未存档：升班前可先运行 tavrisk archive。").arg(preview.notArchived) << '\n';
    if (!apply) {
        out << QStringLiteral("升班计划（加 --yes 执行）：\n");
        for (const store::ClassMove &m : preview.plan)
            out << QStringLiteral("%1，%2 名儿童 → %3\n").arg(m.from).arg(m.children).arg(m.to);
        sayWhoStays(preview.staying, out);
        return;
    }
    const int moved = store::promote(db, mapping);
    for (const store::ClassMove &m : preview.plan) {
        if (m.children > 0 && m.from != m.to)
            out << QStringLiteral("%1：%2 名儿童 → %3\n").arg(m.from).arg(m.children).arg(m.to);
    }
    sayWhoStays(preview.staying, out);
    out << QStringLiteral("已升班 %1 名儿童。\n").arg(moved);
}

void importClassList(store::Database &db, const QString &file, const import::RosterOptions &options, bool apply,
                     QTextStream &out)
{
    const import::RosterOutcome outcome = import::importRoster(db, file, options, apply);
    out << import::columnsText(outcome, options.className) << '\n';
    out << (outcome.written ? QStringLiteral("已导入：") : QString()) << import::countsText(outcome) << '\n';
    if (const QString classes = import::newClassesText(outcome); !classes.isEmpty())
        out << classes << '\n';
    if (outcome.cautioned > 0) {
        out << QStringLiteral("请核对：\n");
        for (const QString &line : import::cautionsText(outcome))
            out << QStringLiteral("  %1\n").arg(line);
    }
    if (outcome.added > 0) {
        out << QStringLiteral("新儿童：\n");
        for (const QString &line : import::additionsText(outcome))
            out << QStringLiteral("  %1\n").arg(line);
    }
    if (outcome.refused > 0) {
        out << QStringLiteral("不能导入的行：\n");
        for (const QString &why : import::refusalsText(outcome))
            out << QStringLiteral("  %1\n").arg(why);
        if (apply)
            throw store::Error(QStringLiteral("有 %1 行不能导入，没有写入任何数据；改正这些行（或用 --map 指定列）后再导入").arg(outcome.refused));
    }
    if (!apply)
        out << QStringLiteral("（加 --yes 写入数据库）\n");
}

} // namespace app
