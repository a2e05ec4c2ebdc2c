#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The report's thresholds for haemoglobin and vision by age.
namespace store {

class Database;

struct Threshold
{
    QString measure; // schema::kHaemoglobinThreshold, kModerateAnaemiaThreshold, kSevereAnaemiaThreshold,
                     // kVisionThreshold or kVisionGapThreshold
    int fromMonth = 0;
    int toMonth = 0; // included
    double value = 0;
    QString source; // where the value comes from, in the user's words

    bool operator==(const Threshold &) const = default;
};

// The oldest age in months a threshold can hold for: children of 14 (the
// haemoglobin guidance's 6～14岁), so that a kindergarten's children of seven
// are judged too.
inline constexpr int kLastMonth = 179;

// The defaults, from the national guidance that the source texts name.
QList<Threshold> defaultThresholds();
// Brings the thresholds of a database made before anaemia's degrees and the
// children of seven up to date, inside the caller's transaction: rows still
// as the program set them reach kLastMonth, and a measure the table has no
// row for gets the defaults'.
void upgradeThresholds(Database &db);
// The database's thresholds, in measure and age order; the defaults where a
// database opened only for reading is too old to have the table.
QList<Threshold> readThresholds(Database &db);
// Checks the thresholds (known measures, ages 0 to kLastMonth, from not after to, a
// value above 0, no two ranges of a measure overlapping) and throws the first
// fault in the user's words.
void checkThresholds(const QList<Threshold> &thresholds);
// Adds thresholds to the table as they are, inside the caller's transaction.
void insertThresholds(Database &db, const QList<Threshold> &thresholds);
// Replaces the database's thresholds, in one transaction, after checking
// them. Each keeps as its source the guidance of the default it equals, or
// what was kept for it when it was set; a new value is "本园设定（date）".
void saveThresholds(Database &db, const QList<Threshold> &thresholds);
// The measures, in the order the report prints them.
const QStringList &thresholdMeasures();
// The measure's name as the report prints it (血色素, 视力, 两眼视力相差).
QString thresholdMeasureName(const QString &measure);
// The unit the measure's value is in (g/L, the 5-point scale, lines).
QString thresholdUnit(const QString &measure);
// Whether two lists set the same values for the same months, whatever their sources say.
bool sameThresholds(const QList<Threshold> &a, const QList<Threshold> &b);
// The value that holds for an age in months, none where no range covers it.
std::optional<double> thresholdAt(const QList<Threshold> &thresholds, const QString &measure, int month);

} // namespace store
