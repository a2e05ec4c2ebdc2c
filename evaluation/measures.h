#pragma once

#include "store/growthlines.h"

#include <QString>
#include <QVariant>

#include <optional>

// A child's measures as people type them, read by one rule wherever they are
// read: the grid, the run, the report and the class lists' import.
namespace evaluation {

// A measure as people write it: digits (full-width ones too) with at most
// one decimal point between digits ("." "．" or "。" typed for it), blanks
// around; no sign, no exponent, nothing else: "1e2", ".5", "-0" or "0x10"
// is no measure. A number value is taken as it is. None for anything else.
std::optional<double> measureNumber(const QVariant &raw);

// The values a child's measure can have: weight (kg), height (cm),
// haemoglobin (g/L), vision on the 5-point scale. column: the children
// table's name of the measure (体重, 身高, 血色素, 视力左, 视力右).
store::ValueRange measureRange(const QString &column);

// A measure that does not read, or is out of reason (a weight of 1460 typed
// for 14.6), is no measure and gives the fault in the user's words
// ("体重“1e2”不是数字", "视力左“5.4”不在 3～5.3 之间"). A blank value is none,
// without a fault.
struct Measure
{
    std::optional<double> value;
    QString fault;
};
Measure readMeasure(const QVariant &raw, const QString &column);

// A text typed into the number column of a weight or height, as it is to be
// stored: what measureNumber reads (full-width digits, "。") as plain digits;
// a text that it refuses but a number column would take ("1e2", "+18",
// ".5") refused with store::Error in the user's words; anything else, and
// any other column's text, as typed, for the column to take or refuse.
QString typedMeasure(const QString &column, const QString &typed);

// BMI: weight (kg) / height (m)².
double bodyMassIndex(double kilograms, double centimetres);
// The BMI as it is shown, graded and judged: to two decimals.
double shownBodyMassIndex(double kilograms, double centimetres);

// A child's growth measure against the lines of its age and sex, as WHO's
// growth software flags a value no child can have (WHO Anthro manual, 2011:
// weight-for-age z below −6 or above +5, height-for-age beyond ±6,
// BMI-for-age and weight-for-height beyond ±5). The z-score is read off the seven lines; beyond
// ±3SD it goes on by the distance between the ±2SD and ±3SD lines, as WHO's
// growth standards compute it there (Methods and development, 2006).
double zScoreOnLines(double value, const store::Lines &lines);
// The limits of a plausible z-score for the measure.
store::ValueRange plausibleZ(store::GrowthLines::Measure measure);
// What is wrong with a value for the lines of the child's age and sex, in
// the user's words ("体重 195 与年龄、性别不符：年龄别体重 Z 值 +41.3，超出 −6～+5，请复测");
// empty where it is plausible.
QString implausibility(store::GrowthLines::Measure measure, double value, const store::Lines &lines);

// What the measures of one child come to against the lines of its age and
// sex: each measure's own fault, or the fault of the two together (then both
// are faulted): the BMI they make, or the weight for that height, as the
// index the database judges 消瘦, 超重 and 肥胖 by. Measures that do not read
// are none here.
struct GrowthFaults
{
    QString weight, height, together;
};
GrowthFaults growthFaults(const store::GrowthLines &lines, store::WastingIndex index, bool girl, int months,
                          std::optional<double> weight, std::optional<double> height);
// The weight-for-height lines of a child of that age and height (weight-for-
// length under two years), none outside the standard's table.
std::optional<store::Lines> weightForHeightLines(const store::GrowthLines &lines, bool girl, int months, double height);

} // namespace evaluation
