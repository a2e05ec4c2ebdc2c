#include "reportcommand.h"

#include "evaluation/report.h"
#include "output/report.h"
#include "store/error.h"
#include "store/files.h"
#include "store/session.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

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
// or the statistics at its end.
void writeCsv(store::Session &session, const evaluation::Reference &reference, const QString &cutoff, bool followUps,
              QTextStream &stream)
{
    if (followUps) {
        stream << output::csvRecord(output::followUpTitles());
        evaluation::makeHealthReport(session.children(), reference, cutoff,
                                     [&](const evaluation::FollowUp &child) { stream << output::csvRecord(output::followUpRow(child)); });
    } else {
        stream << output::statisticsCsv(evaluation::makeHealthReport(session.children(), reference, cutoff, {}));
    }
}

} // namespace

void writeReport(store::Session &session, const QString &cutoff, const QString &output, bool followUps, QTextStream &out)
{
    const evaluation::Reference reference = evaluation::readReference(*session.database(), cutoff);
    const ReportForm form = reportForm(output);
    if (form == ReportForm::Csv && output == QLatin1String("-")) {
        writeCsv(session, reference, cutoff, followUps, out);
        return;
    }
    if (form == ReportForm::Csv) {
        store::PartFile partial(output);
        QFile file(partial.path());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw store::Error(QStringLiteral("不能写文件 %1：%2").arg(QDir::toNativeSeparators(output), file.errorString()));
        QTextStream stream(&file);
        writeCsv(session, reference, cutoff, followUps, stream);
        stream.flush();
        if (stream.status() != QTextStream::Ok || !file.flush())
            throw store::Error(QStringLiteral("不能写文件 %1：%2").arg(QDir::toNativeSeparators(output), file.errorString()));
        file.close();
        partial.putInPlace(true);
        return;
    }
    QList<evaluation::FollowUp> children;
    const evaluation::HealthReport report = evaluation::makeHealthReport(
        session.children(), reference, cutoff, [&](const evaluation::FollowUp &child) { children << child; });
    if (form == ReportForm::Workbook)
        output::writeReportWorkbook(report, children, output);
    else
        output::writeReportPdf(report, children, output);
}

} // namespace app
