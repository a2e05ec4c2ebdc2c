#pragma once

#include <QString>

#include <optional>

#include "evaluation/cutoff.h"
#include "import/rosterimport.h"
#include "store/promotion.h"

class QTextStream;

namespace store {
class Database;
class Session;
}

namespace app {

// The form the report is written in, by the output's name: "-" CSV on
// standard output, .xlsx a workbook, .pdf a printable PDF, else a CSV file.
enum class ReportForm { Csv, Workbook, Pdf };
ReportForm reportForm(const QString &output);
// Which of the report's tables a CSV holds: the class statistics, the
// children to follow up, or growth since the check-ups kept before.
enum class CsvTable { Statistics, FollowUps, Growth };

// Writes the health-check report of the session's children view at the
// cut-off to output (checked by the caller; the form is that of the name the
// user gave, not of a link's target): as CSV the table asked for; a
// workbook or a PDF holds them all. Standard output ("-") gets the CSV row by row.
void writeReport(store::Session &session, const evaluation::Cutoff &cutoff, const QString &output, ReportForm form, CsvTable table,
                 QTextStream &out);
// The district's statistics, a row per kindergarten, from a district's
// database on a server (one location) or from the kindergartens' own
// databases (one each); in the forms of writeReport, by the output's name.
void writeDistrictReport(const QStringList &databases, const evaluation::Cutoff &cutoff, const QString &output, CsvTable table,
                         QTextStream &out);

// The parents' notices of the session's children view at the cut-off (with
// followUps only of those to follow up, with child only that child's) as a
// PDF at output; how many.
int writeNotices(store::Session &session, const evaluation::Cutoff &cutoff, const QString &output, bool followUps,
                 std::optional<qint64> child = std::nullopt);

// Keeps the check-up of the session's children view at the cut-off and says
// how many on err.
void archiveCheckups(store::Session &session, const evaluation::Cutoff &cutoff, QTextStream &err);

// A child's kept check-ups as CSV, oldest first; err says where the child
// has been deleted since. Throws where no child ever had that 编号.
void printHistory(store::Session &session, qint64 child, QTextStream &out, QTextStream &err);

// The new school year: the plan (the mapping's classes, their children and
// where they go) or, with apply, the move itself; err says when children's
// check-ups have not been kept.
void promoteClasses(store::Session &session, const QList<store::ClassMove> &mapping, bool apply, QTextStream &out,
                    QTextStream &err);

// A class list from a spreadsheet file: what it would do or, with apply,
// the import itself, all or nothing. Throws where the file cannot be read or
// (with apply) where any row is refused: then nothing is written.
void importClassList(store::Database &db, const QString &file, const import::RosterOptions &options, bool apply,
                     QTextStream &out);

} // namespace app
