#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace store {

class Database;

// The database's own settings and marks, kept as texts by key in its meta
// table: the kindergarten's name, the dates last used, the last promotion.
// Empty where the key (or the table, in a file made by hand) is not there.
QString metaValue(Database &db, const QString &key);
// In a district, the condition that picks the reader's own row of a key:
// the district's for its version and norms, else the kindergarten's own
// (the office's and the owner's are the district's row). Empty elsewhere.
QString settingRowOf(Database &db, const QString &key);
// Sets a key (an empty value removes it), inside the caller's transaction
// where there is one.
void setMetaValue(Database &db, const QString &key, const QString &value);

// The keys the window and the commands share.
namespace metakey {
inline const QString kKindergarten = QStringLiteral("kindergarten_name");
inline const QString kExaminedBy = QStringLiteral("examined_by");
inline const QString kFilledBy = QStringLiteral("filled_by");
// The cut-off of the last evaluation run and of the last report made.
inline const QString kGradingCutoff = QStringLiteral("grading_cutoff");
inline const QString kReportCutoff = QStringLiteral("report_cutoff");
inline const QString kSchemaVersion = QStringLiteral("schema_version");
inline const QString kNormSet = QStringLiteral("norms");
inline const QString kLinesStandard = QStringLiteral("lines_standard");
// What 消瘦, 超重 and 肥胖 are judged by (see WastingIndex): none is BMI-for-age.
inline const QString kWastingIndex = QStringLiteral("wasting_index");
} // namespace metakey

// Notes the cut-off a run graded the children with: also the date the
// report starts from.
void noteGradingCutoff(Database &db, const QString &cutoff);

// Who the report is from: set once per database.
struct ReportHeading
{
    QString kindergarten, examinedBy, filledBy;
};
ReportHeading readReportHeading(Database &db);
// Read by a district's office (or owner): the heading of each child's own
// kindergarten, by 编号, for every child listed; empty for anyone else.
QHash<qint64, ReportHeading> kindergartensHeadings(Database &db, const QList<qint64> &children);
// Saves the three in one transaction; a line break or another control
// character is refused (they stand on one line of a paper).
void saveReportHeading(Database &db, const ReportHeading &heading);

} // namespace store
