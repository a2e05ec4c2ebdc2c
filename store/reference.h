#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace store {

class Database;

// What the health-check report classifies children against: the growth
// standard's lines by age, and the thresholds for haemoglobin and vision.

// The seven lines of one month, from -3 SD (index 0) to +3 SD (index 6).
using Lines = std::array<double, 7>;

class GrowthLines
{
public:
    enum Measure { WeightForAge, HeightForAge, BmiForAge };
    static constexpr int kMonths = 84; // 0 to 83: the standard covers children under seven

    // The lines of a measure for a sex ("男" is boys, any other text girls)
    // and an age in completed months; null where there is none.
    const Lines *at(Measure measure, bool girl, int month) const;
    void set(Measure measure, bool girl, int month, const Lines &lines);

private:
    std::array<std::optional<Lines>, kMonths> m_lines[3][2];
};

// 年龄别体重, 年龄别身高, 年龄别BMI.
QString growthMeasureName(GrowthLines::Measure measure);

// The values a measure can take in a child under seven (kg, cm, kg/m²), both
// ends included: a value outside is a typing slip (14.6 typed as 1460), not
// a measure, and a line outside is a damaged table.
struct ValueRange
{
    double lowest, highest;
};
ValueRange plausibleRange(GrowthLines::Measure measure);

// The lines by age of the database's growth_lines; the bundled ones where a
// database opened only for reading is too old to have the table. Refuses,
// naming the measure, sex and month, a row whose seven lines are not
// numbers in plausibleRange, rising from -3 SD to +3 SD.
GrowthLines readGrowthLines(Database &db);

struct Threshold
{
    QString measure; // schema::kHaemoglobinThreshold, kVisionThreshold or kVisionGapThreshold
    int fromMonth = 0;
    int toMonth = 0; // included
    double value = 0;
    QString source; // where the value comes from, in the user's words

    bool operator==(const Threshold &) const = default;
};

// The defaults, from the national guidance that the source texts name.
QList<Threshold> defaultThresholds();
// The database's thresholds, in measure and age order; the defaults where a
// database opened only for reading is too old to have the table.
QList<Threshold> readThresholds(Database &db);
// Checks the thresholds (known measures, ages 0 to 83, from not after to, a
// value above 0, no two ranges of a measure overlapping) and throws the first
// fault in the user's words.
void checkThresholds(const QList<Threshold> &thresholds);
// Adds thresholds to the table as they are, inside the caller's transaction.
void insertThresholds(Database &db, const QList<Threshold> &thresholds);
// Replaces the database's thresholds, in one transaction, after checking
// them. Each keeps as its source the guidance of the default it equals, or
// what was kept for it when it was set; a new value is "本园设定（date）".
void saveThresholds(Database &db, const QList<Threshold> &thresholds);
// The measure's name as the report prints it (血色素, 视力, 两眼视力相差).
QString thresholdMeasureName(const QString &measure);
// The unit the measure's value is in (g/L, the 5-point scale, lines).
QString thresholdUnit(const QString &measure);
// The value that holds for an age in months, none where no range covers it.
std::optional<double> thresholdAt(const QList<Threshold> &thresholds, const QString &measure, int month);

} // namespace store
