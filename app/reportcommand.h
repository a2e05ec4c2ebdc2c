#pragma once

#include <QString>

class QTextStream;

namespace store {
class Session;
}

namespace app {

// The form the report is written in, by the output's name: "-" CSV on
// standard output, .xlsx a workbook, .pdf a printable PDF, else a CSV file.
enum class ReportForm { Csv, Workbook, Pdf };
ReportForm reportForm(const QString &output);

// Writes the health-check report of the session's children view at the
// cut-off to output (checked by the caller): as CSV the class statistics, or
// with followUps the children to follow up; a workbook or a PDF holds both.
// Standard output gets the CSV row by row.
void writeReport(store::Session &session, const QString &cutoff, const QString &output, bool followUps,
                 QTextStream &out);

} // namespace app
