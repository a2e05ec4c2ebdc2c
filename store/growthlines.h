#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace store {

class Database;

// The growth standard's lines: what the health-check report classifies
// children against, and what the growth chart draws.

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

// One row of the growth standard's lines: a measure of growth_lines, the sex
// ("男" or "女"), the key and the lines from -3 SD to +3 SD.
struct GrowthLineRow
{
    QString measure;
    QString sex;
    double key = 0;
    std::array<double, 7> lines{};
};
// The published lines bundled with the program.
QList<GrowthLineRow> bundledGrowthLines();
// The published lines of the growth standard into growth_lines (an empty
// table), with the standard's name in meta.
void insertGrowthLines(Database &db);
QString growthLinesStandard();

} // namespace store
