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
    // By age: the first three; by length (lying, under two) or height
    // (standing, from two): the weight of the last two.
    enum Measure { WeightForAge, HeightForAge, BmiForAge, WeightForLength, WeightForHeight };
    static constexpr int kMonths = 84; // 0 to 83: the standard covers children under seven
    static constexpr int kCentimetres = 160; // lengths and heights are tabled under this

    // The lines of a measure by age for a sex ("男" is boys, any other text
    // girls) and an age in completed months; null where there is none.
    const Lines *at(Measure measure, bool girl, int month) const;
    void set(Measure measure, bool girl, int month, const Lines &lines);
    // The weight lines at a length or height in cm: the tabled row, or
    // linear interpolation between the two rows around it, to two decimals
    // (the standard tables whole centimetres); none outside the table.
    std::optional<Lines> atHeight(Measure measure, bool girl, double centimetres) const;
    void setAtHeight(Measure measure, bool girl, int centimetres, const Lines &lines);

private:
    std::array<std::optional<Lines>, kMonths> m_lines[3][2];
    std::array<std::optional<Lines>, kCentimetres> m_byHeight[2][2];
};

// 年龄别体重, 年龄别身高, 年龄别BMI, 身长别体重, 身高别体重.
QString growthMeasureName(GrowthLines::Measure measure);

// What 消瘦, 超重 and 肥胖 are judged by: BMI-for-age, or (as many
// districts' forms still count them, after the 2012 national guidance)
// weight-for-length under two years and weight-for-height from two. A
// setting of the database, a district's for all its kindergartens.
enum class WastingIndex { BmiForAge, WeightForHeight };
WastingIndex readWastingIndex(Database &db);
// Inside the caller's transaction where there is one.
void saveWastingIndex(Database &db, WastingIndex index);
// "年龄别BMI", "身高别体重" as the papers print it.
QString wastingIndexName(WastingIndex index);
// The setting's text as a command takes it: "bmi" or "weight-for-height";
// none for anything else.
std::optional<WastingIndex> wastingIndexOf(const QString &text);
// The lines by length or height a child of that age is judged by.
GrowthLines::Measure weightForHeightMeasure(int months);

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
