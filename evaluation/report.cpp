/*
 * Sorts children into health findings, compares their weight and height with kept check-ups, and
 * sums the results by class or by another group column. makeHealthReport drives the run: for a row
 * it has ChildRows::read gather the values and pass them to Classifier::classify, adds the outcome
 * to the counts of the child's group and then offers the child to the caller's callback. The steps
 * share one Reference with the growth lines, thresholds and rounds, and one Classifier that
 * remembers what it worked out for a birth month. Unreadable measures, sexes and birth months
 * become texts on the child and do not end the run.
 */
#include "report.h"

#include "store/base/error.h"
#include "store/base/values.h"
#include "store/promotion.h"
#include "store/records/querytext.h"
#include "store/records/recordset.h"
#include "store/base/schema.h"
#include "store/normsets.h"


#include <array>
#include <charconv>
#include <cmath>
#include <map>

namespace evaluation {

namespace s = store::schema;

namespace {

// Values compared after rounding to 9 decimal places, as the grades are, so
// that a measure printed exactly on a line lands on it.
double rounded(double value)
{
    return std::round(value * 1e9) / 1e9;
}

bool below(double value, double line)
{
    // Strict, so equal values are below in neither direction. Callers write "above" as below(line,
    // value) and "at least" as !below(value, line).
    return rounded(value) < rounded(line);
}

// The reason text in monthsOf spells this limit out in words, so the two have to change together.
constexpr int kOldestMonth = store::GrowthLines::kMonths - 1;

// The change of a measure to one decimal, rounded half away from zero, so
// that 16.9 after 17.3 is -0.4 and not a binary neighbour of it.
double change(double now, double before)
{
    return std::round((now - before) * 10) / 10;
}

// Months or days between two days, as a paper says it: "20 天", "3 个月",
// "一年", "2 年", "14 个月".
QString intervalText(const QDate &from, const QDate &to)
{
    // Each day's parts worked out once: a report says this of every child.
    int fromYear = 0, fromMonth = 0, fromDay = 0, toYear = 0, toMonth = 0, toDay = 0;
    from.getDate(&fromYear, &fromMonth, &fromDay);
    to.getDate(&toYear, &toMonth, &toDay);
    // A month counts once its day is reached: from 31 January to 28 February the sum is 1 − 1 = 0,
    // and the text says 28 days.
    const int months = (toYear - fromYear) * 12 + toMonth - fromMonth - (toDay < fromDay ? 1 : 0);
    // Where to lies before from, months is below 1 as well and the days are held at 0.
    if (months < 1)
        return QStringLiteral("%1 天").arg(std::max<qint64>(from.daysTo(to), 0));
    if (months % 12 != 0)
        return QStringLiteral("%1 个月").arg(months);
    return months == 12 ? QStringLiteral("一年") : QStringLiteral("%1 年").arg(months / 12);
}

// The child's weight and height against the latest kept check-up that took
// each, over the real interval; a kept value the report would not read now
// (1460 kept for 14.6) is left out, and the list says so. now is the day the
// child's measures were taken.
void compare(FollowUp &child, const store::LatestCheckups::Measures &last, const QDate &now, double tolerance)
{
    QStringList changes, falls, notes;
    // Passes a kept value on, as a plain number with its day, only if readMeasure accepts it. A
    // blank is dropped silently, a faulty one leaves a note.
    const auto kept = [&notes](const std::optional<store::LatestCheckups::Kept> &value,
                               const QString &column) -> std::optional<store::LatestCheckups::Kept> {
        if (!value)
            return std::nullopt;
        const Measure m = readMeasure(value->value, column);
        if (!m.fault.isEmpty())
            notes << QStringLiteral("上次%1，未比较").arg(m.fault);
        if (!m.value)
            return std::nullopt;
        return store::LatestCheckups::Kept{*m.value, value->day};
    };
    // d comes from change and is already at one decimal, so the test for no change is exact. The
    // wording carries the direction, which is why a loss is printed as -d.
    const auto say = [&](const QString &what, double d, const QDate &since, const QString &unit) {
        const QString interval = intervalText(since, now);
        if (d > 0)
            changes << QStringLiteral("%1 %2增加 %3 %4").arg(what, interval, QString::number(d, 'f', 1), unit);
        else if (d < 0)
            changes << QStringLiteral("%1 %2减少 %3 %4").arg(what, interval, QString::number(-d, 'f', 1), unit);
        else
            changes << QStringLiteral("%1 %2没有增加").arg(what, interval);
    };
    const auto lastWeight = kept(last.weight, s::kWeight), lastHeight = kept(last.height, s::kHeight);
    std::optional<double> weightGain, heightGain;
    // With a tolerance of 0.3, a change of −0.3 kg sums to 0 and is no fall, while −0.4 is one.
    // The sum is rounded because adding the two decimals can leave a binary remainder.
    if (child.result.weight && lastWeight) {
        weightGain = change(*child.result.weight, lastWeight->value);
        say(QStringLiteral("体重"), *weightGain, lastWeight->day, QStringLiteral("kg"));
        // What a scale and clothing make is no fall.
        child.weightFell = rounded(*weightGain + tolerance) < 0;
    }
    if (child.result.height && lastHeight) {
        heightGain = change(*child.result.height, lastHeight->value);
        say(QStringLiteral("身高"), *heightGain, lastHeight->day, QStringLiteral("cm"));
        // Height has no tolerance: a loss of 0.1 cm after rounding is a fall.
        child.heightFell = *heightGain < 0;
    }
    if (!child.weightFell && child.result.weight && last.earlierWeight) {
        // A value out of reason kept then is passed over here without a word:
        // the comparison with the last check-up names it where it matters.
        const Measure earlier = readMeasure(last.earlierWeight->value, s::kWeight);
        // An earlier value that does not read gives false. The test takes in a loss too, so a
        // child slightly lighter than on that earlier day, but within the tolerance since the last
        // check-up, counts as not gaining.
        child.weightStill = earlier.value && change(*child.result.weight, *earlier.value) <= 0;
        // The step for obese children further down can clear weightStill but leaves this text, so
        // stillFor has a meaning only while weightStill is true.
        if (child.weightStill)
            child.stillFor = intervalText(last.earlierWeight->day, now);
    }
    if (!child.heightFell && child.result.height && last.earlierHeight) {
        const Measure earlier = readMeasure(last.earlierHeight->value, s::kHeight);
        child.heightStill = earlier.value && change(*child.result.height, *earlier.value) <= 0;
        if (child.heightStill)
            child.heightStillFor = intervalText(last.earlierHeight->day, now);
    }
    // A child who is 肥胖 is to lose weight, or to keep it while growing.
    if (child.result.found[size_t(Finding::Obese)])
        child.weightFell = child.weightStill = false;
    // Both days must lie before now, since the days between are the divisors. Weight and height
    // may come from different check-ups, so each is scaled by its own interval: 2 cm in 120 days
    // is 2 × 30.4375 / 120, about 0.51 cm a month.
    if (weightGain && heightGain && lastWeight->day < now && lastHeight->day < now) {
        constexpr double kDaysPerMonth = 30.4375;
        child.growth = GrowthSince{*heightGain * kDaysPerMonth / double(lastHeight->day.daysTo(now)),
                                   *weightGain * kDaysPerMonth / double(lastWeight->day.daysTo(now)), *heightGain > 0, *weightGain > 0};
    }
    // Named after the step for obese children, so their loss of weight still shows among the
    // changes but is not called a fall.
    if (child.weightFell)
        falls << QStringLiteral("体重下降");
    if (child.weightStill)
        falls << QStringLiteral("体重不增");
    if (child.heightFell)
        falls << QStringLiteral("身高下降");
    if (child.heightStill)
        falls << QStringLiteral("身高不增");
    // The falls are joined into one item first, so the text reads as changes, then falls, then
    // notes. It is empty when there was nothing to compare and nothing to note.
    child.sinceLast = (changes + (falls.isEmpty() ? QStringList() : QStringList{falls.join(QStringLiteral("、"))}) + notes)
                          .join(QStringLiteral("，"));
}

} // namespace

QString entryFault(const QString &column, const QVariant &value)
{
    if (store::isBlank(value))
        return {};
    if (column == s::kBirth) {
        if (isBirthMonth(store::displayText(value).trimmed()))
            return {};
        return QStringLiteral("出生年月“%1”不是有效的年月（应写成 2021-5）").arg(store::displayText(value));
    }
    // The list guards readMeasure: measureRange would hold a column it does not know to the range
    // for vision.
    static const QStringList measures{s::kWeight, s::kHeight, s::kHaemoglobin, s::kVisionLeft, s::kVisionRight};
    return measures.contains(column) ? readMeasure(value, column).fault : QString();
}

Reference readReference(store::Database &db)
{
    // The values fill Reference by position, so a member added or moved there has to be followed
    // here. The overload with a Cutoff sets comparedBefore and rounds; without rounds,
    // ChildRows::read leaves no measure out.
    return {store::readGrowthLines(db),
            store::readThresholds(db),
            store::growthLinesStandard(),
            {},
            {},
            store::readReportHeading(db),
            store::readWastingIndex(db)};
}

Reference readReference(store::Database &db, const Cutoff &cutoff)
{
    Reference reference = readReference(db);
    reference.comparedBefore = cutoff.checkupDate();
    reference.rounds = std::make_shared<store::Rounds>(db, cutoff.checkupDate(), cutoff.roundStart());
    return reference;
}

QString entryFault(const QString &column, const QVariant &value, const std::function<ChildEntry()> &row, const store::GrowthLines &lines,
                   store::WastingIndex index)
{
    const QString fault = entryFault(column, value);
    if (!fault.isEmpty() || (column != s::kWeight && column != s::kHeight))
        return fault;
    // row is called only once the value has passed its own check and the column is weight or
    // height, so other cells do not cost a reading of the whole row.
    const ChildEntry child = row();
    const QString sex = store::displayText(child.sex).trimmed();
    // The growth lines differ by sex, so without a readable one there is nothing to judge this
    // cell against.
    if (sex != s::kBoy && sex != s::kGirl)
        return {};
    int months = -1;
    try {
        const Age age = ageFromBirth(store::displayText(child.birth).trimmed(), child.at);
        months = age.years * 12 + age.months;
    } catch (const store::Error &) {
        return {}; // the birth month's own cell says what is wrong with it
    }
    // Only the values are passed on. A fault in the other measure makes it none here, and the cell
    // that holds it reports it.
    const GrowthFaults faults = growthFaults(lines, index, sex == s::kGirl, months, readMeasure(child.weight, s::kWeight).value,
                                             readMeasure(child.height, s::kHeight).value);
    const QString &own = column == s::kWeight ? faults.weight : faults.height;
    // faults.together is filled only when both measures pass alone, so an implausible pair shows
    // the same text at the weight and at the height.
    return own.isEmpty() ? faults.together : own;
}

bool Classification::hasFinding() const
{
    return std::find(found.begin(), found.end(), true) != found.end();
}

QString Classification::resultText() const
{
    QStringList names;
    for (int f = 0; f < kFindingCount; ++f) {
        if (found[size_t(f)])
            names << findingTitle(f, degree[size_t(f)]);
    }
    QStringList parts;
    // assessed speaks of growth alone. A child without it can still have findings for teeth,
    // hearing, blood or eyes, so the reason stands before the names and does not replace them.
    if (!assessed)
        parts << QStringLiteral("未评估：") + reason;
    if (!names.isEmpty())
        parts << names.join(QStringLiteral("、"));
    for (const QString &fault : faults)
        parts << fault + QStringLiteral("，这一项未评估");
    parts << unjudged << notTaken;
    return parts.join(QStringLiteral("；"));
}

Classifier::Classifier(const Reference &reference, DayNumber cutoff) : m_reference(reference), m_cutoff(cutoff) {}

const Classifier::Months &Classifier::monthsOf(const QString &birth)
{
    // Results are kept under the birth text as it was given, for the one cutoff of this
    // Classifier. The reference returned points into m_months, so use it before the next call,
    // which may insert. Because the call changes that cache, threads must not share a Classifier
    // without a lock.
    auto known = m_months.constFind(birth);
    if (known != m_months.constEnd())
        return *known;
    Months result;
    try {
        const Age age = ageFromBirth(birth.trimmed(), m_cutoff);
        result.months = age.years * 12 + age.months;
        // A child past the growth standard gets a reason but keeps its months, so classify still
        // judges its blood and eyes. Months below 0 switch those off as well.
        if (result.months < 0)
            result.reason = QStringLiteral("出生年月晚于截止日期");
        else if (result.months > kOldestMonth)
            result.reason = QStringLiteral("满 %1 岁 %2 个月，生长标准只到 6 岁 11 个月").arg(age.years).arg(age.months);
        // Blood and eyes are judged at any age the thresholds cover, whether
        // or not the growth standard does.
        if (result.months >= 0) {
            const auto &thresholds = m_reference.thresholds;
            result.haemoglobinLimit = store::thresholdAt(thresholds, s::kHaemoglobinThreshold, result.months);
            result.moderateAnaemiaLimit = store::thresholdAt(thresholds, s::kModerateAnaemiaThreshold, result.months);
            result.severeAnaemiaLimit = store::thresholdAt(thresholds, s::kSevereAnaemiaThreshold, result.months);
            result.eyeLimit = store::thresholdAt(thresholds, s::kVisionThreshold, result.months);
            result.gapLimit = store::thresholdAt(thresholds, s::kVisionGapThreshold, result.months);
        }
    } catch (const store::Error &) {
        // −1 keeps classify from judging blood and eyes. The failure is stored like any other
        // result, so the same bad text is parsed once.
        result.months = -1;
        result.reason = birth.trimmed().isEmpty() ? QStringLiteral("出生年月为空")
                                                  : QStringLiteral("出生年月“%1”不是有效的年月").arg(birth);
    }
    return *m_months.insert(birth, result);
}

namespace {

// Teeth and hearing: checked by the kindergarten whatever the child's age.
void markChecks(Classification &c, const store::ChildCheck &check)
{
    // A count of 0 is a check with nothing found; no count at all leaves the child unexamined and
    // out of the rate's denominator.
    if (check.decayedTeeth) {
        c.examined[size_t(Finding::DecayedTeeth)] = true;
        c.found[size_t(Finding::DecayedTeeth)] = *check.decayedTeeth > 0;
    }
    if (!check.hearing.isEmpty()) {
        c.examined[size_t(Finding::HearingFailed)] = true;
        c.found[size_t(Finding::HearingFailed)] = check.hearing == store::kHearingFailed;
    }
}

} // namespace

Classification Classifier::classify(const ChildMeasures &child)
{
    Classification c;
    // Done before sex and birth month are looked at, so these results stand even when neither can
    // be read.
    markChecks(c, child.check);
    // Texts are read trimmed, as numbers are.
    const QString sex = child.sex.trimmed();
    const bool girl = sex == s::kGirl;
    // Fetched even if the sex turns out unreadable, because blood and eyes need the age alone.
    const Months &age = monthsOf(child.birth);
    // The sex is tested first, so a child with both a bad sex and a bad birth month is given the
    // sex as its reason.
    if (!girl && sex != s::kBoy)
        c.reason = sex.isEmpty() ? QStringLiteral("性别为空") : QStringLiteral("性别“%1”不是“男”或“女”").arg(child.sex);
    else if (!age.reason.isEmpty())
        c.reason = age.reason;
    else
        classifyGrowth(c, child, girl, age.months);
    // Blood and eyes need neither a sex nor an age the growth standard covers.
    if (age.months >= 0)
        classifyBloodAndEyes(c, child, age);
    return c;
}

namespace {

void mark(Classification &c, Finding f, bool found)
{
    c.examined[size_t(f)] = true;
    c.found[size_t(f)] = found;
}

// A value read, or none with its fault listed: the findings that need it are
// left out for this child, the others made.
std::optional<double> readInto(Classification &c, const QVariant &raw, const QString &column)
{
    // A blank gives none without a fault and asks for no new measurement; only a value that was
    // there and did not read is listed in remeasure.
    Measure m = readMeasure(raw, column);
    if (!m.fault.isEmpty()) {
        c.faults << m.fault;
        c.remeasure << column;
    }
    return m.value;
}

} // namespace

void Classifier::classifyGrowth(Classification &c, const ChildMeasures &child, bool girl, int months)
{
    using G = store::GrowthLines;
    const store::Lines *weightLines = m_reference.lines.at(G::WeightForAge, girl, months);
    const store::Lines *heightLines = m_reference.lines.at(G::HeightForAge, girl, months);
    const store::Lines *bmiLines = m_reference.lines.at(G::BmiForAge, girl, months);
    c.months = months;
    // All three rows are required, even where the weight-for-height index is used and the BMI
    // lines are not. assessed stays false on this path.
    if (!weightLines || !heightLines || !bmiLines) {
        c.reason = QStringLiteral("生长标准中没有 %1 月龄这一行").arg(months);
        return;
    }
    // Set before any value is read: it says that age and sex fit the standard, not that there was
    // something to measure. A child with blank weight and height is assessed too.
    c.assessed = true;
    std::optional<double> weight = readInto(c, child.weight, s::kWeight), height = readInto(c, child.height, s::kHeight);
    // A value no child of this age and sex can have is graded by no one; a
    // BMI none can have leaves both measures to be taken again.
    const GrowthFaults implausible = growthFaults(m_reference.lines, m_reference.index, girl, months, weight, height);
    // Takes a value out of the grading and asks for it again. An empty fault adds no text, which
    // lets two columns share one.
    const auto leaveOut = [&c](std::optional<double> &value, const QString &column, const QString &fault) {
        if (!fault.isEmpty())
            c.faults << fault;
        c.remeasure << column;
        value.reset();
    };
    if (!implausible.weight.isEmpty())
        leaveOut(weight, s::kWeight, implausible.weight);
    if (!implausible.height.isEmpty())
        leaveOut(height, s::kHeight, implausible.height);
    // The shared fault is listed once, under the weight, while both columns go to remeasure. It is
    // set only when neither single fault is, so no column is put there by both paths.
    if (!implausible.together.isEmpty()) {
        leaveOut(weight, s::kWeight, implausible.together);
        leaveOut(height, s::kHeight, QString());
    }
    // Stored after the implausible values are gone, so compare works with plausible ones only.
    c.weight = weight;
    c.height = height;
    // Line n stands for n − 3 standard deviations, so index 4 is +1SD and index 5 is +2SD.
    constexpr size_t kMinus3 = 0, kMinus2 = 1, kPlus1 = 4, kPlus2 = 5;
    // Below a line is strictly below it, above strictly above: a value on
    // the −2SD line is no 低体重, one on +1SD no 超重, one on +2SD 超重.
    const auto grade = [&](Finding f, double value, const store::Lines &lines) {
        // With −3SD at 10 and −2SD at 11, a value of 11 has no finding, 10.5 and 10 are moderate
        // and 9.9 is severe.
        mark(c, f, below(value, lines[kMinus2]));
        if (c.found[size_t(f)])
            c.degree[size_t(f)] = below(value, lines[kMinus3]) ? Degree::Severe : Degree::Moderate;
    };
    if (weight)
        grade(Finding::Underweight, *weight, *weightLines);
    if (height)
        grade(Finding::Stunted, *height, *heightLines);
    if (weight && height) {
        c.bmi = shownBodyMassIndex(*weight, *height);
        // 消瘦, 超重 and 肥胖 by BMI-for-age, or by the weight for that
        // height where the database says so.
        std::optional<store::Lines> forHeight;
        if (m_reference.index == store::WastingIndex::WeightForHeight) {
            forHeight = weightForHeightLines(m_reference.lines, girl, months, *height);
            if (!forHeight) {
                // Returning here leaves the three findings unmarked, so the child does not count
                // as tested for them. The BMI is already stored and the grades of weight and
                // height stand.
                c.unjudged << QStringLiteral("身高 %1 cm 超出%2表，消瘦、超重、肥胖没有评估")
                                  .arg(QString::number(*height), store::growthMeasureName(store::weightForHeightMeasure(months)));
                return;
            }
        }
        // Value and lines are switched by the same condition and must stay paired: the weight
        // belongs to the lines for height, the BMI to the lines for age.
        const double value = forHeight ? *weight : *c.bmi;
        const store::Lines &lines = forHeight ? *forHeight : *bmiLines;
        grade(Finding::Wasted, value, lines);
        // Obese and overweight exclude each other, but both are marked as examined. With +1SD at
        // 17.2 and +2SD at 19, a value of 19 is overweight and 19.01 is obese.
        const bool obese = below(lines[kPlus2], value);
        mark(c, Finding::Obese, obese);
        mark(c, Finding::Overweight, !obese && below(lines[kPlus1], value));
    }
}

void Classifier::classifyBloodAndEyes(Classification &c, const ChildMeasures &child, const Months &age)
{
    // Read before the limits are looked at, so a faulty value is named even at an age for which
    // there is no threshold.
    const std::optional<double> haemoglobin = readInto(c, child.haemoglobin, s::kHaemoglobin);
    const std::optional<double> left = readInto(c, child.visionLeft, s::kVisionLeft), right = readInto(c, child.visionRight, s::kVisionRight);
    if (haemoglobin && age.haemoglobinLimit) {
        const bool anaemic = below(*haemoglobin, *age.haemoglobinLimit);
        mark(c, Finding::Anaemic, anaemic);
        // Without thresholds for its degrees (a database kept read-only
        // since before them) anaemia is named without one.
        if (anaemic && age.moderateAnaemiaLimit && age.severeAnaemiaLimit) {
            // The lowest limit is asked first. With limits of 110, 100 and 70, a value of 65 is
            // severe, 85 moderate and 105 mild.
            c.degree[size_t(Finding::Anaemic)] = below(*haemoglobin, *age.severeAnaemiaLimit)     ? Degree::Severe
                                                 : below(*haemoglobin, *age.moderateAnaemiaLimit) ? Degree::Moderate
                                                                                                   : Degree::Mild;
        }
    }
    const auto &eyeLimit = age.eyeLimit, &gapLimit = age.gapLimit;
    // One eye is enough for the test against the limit, while the gap needs both. Where neither
    // test can be made, the child is not marked as examined.
    const bool eyeTested = eyeLimit && (left || right);
    // 5.0 and 4.8 differ by 2 lines, and a limit of 2 makes that poor vision, since reaching the
    // limit counts. The rounding in below matters, as the subtraction leaves slightly more than
    // 0.2.
    const bool gapTested = gapLimit && left && right;
    if (eyeTested || gapTested) {
        bool poor = eyeTested && ((left && below(*left, *eyeLimit)) || (right && below(*right, *eyeLimit)));
        // A line of the 5-point chart is 0.1.
        poor = poor || (gapTested && !below(std::abs(*left - *right) * 10, *gapLimit));
        mark(c, Finding::PoorVision, poor);
    }
}

void ClassCounts::add(const Classification &child)
{
    ++enrolled;
    if (child.examinedInAll())
        ++examined;
    // tested is what found is measured against, and serious is a part of found. A child may add to
    // one finding and not to another.
    for (size_t f = 0; f < kFindingCount; ++f) {
        tested[f] += child.examined[f] ? 1 : 0;
        found[f] += child.found[f] ? 1 : 0;
        serious[f] += child.found[f] && isSerious(int(f), child.degree[f]) ? 1 : 0;
    }
}

void GrowthCounts::add(const GrowthSince &child)
{
    ++compared;
    heightGained += child.heightGained ? 1 : 0;
    weightGained += child.weightGained ? 1 : 0;
    // Rates are counted by whole hundredths, so 0.507 goes under 51. Counts kept this way can be
    // added across classes and still give a median, which ready-made medians could not.
    ++m_height[int(std::lround(child.heightPerMonth * 100))];
    ++m_weight[int(std::lround(child.weightPerMonth * 100))];
}

void GrowthCounts::add(const GrowthCounts &other)
{
    compared += other.compared;
    heightGained += other.heightGained;
    weightGained += other.weightGained;
    for (const auto &[hundredths, children] : other.m_height)
        m_height[hundredths] += children;
    for (const auto &[hundredths, children] : other.m_weight)
        m_weight[hundredths] += children;
}

std::optional<double> GrowthCounts::median(const std::map<int, int> &counted) const
{
    // counted has to be one of this object's own maps: its children must add up to compared, or
    // the two middle values would not both be found.
    if (compared == 0)
        return std::nullopt;
    // The middle child, or the two in the middle of an even number.
    const int low = (compared - 1) / 2, high = compared / 2;
    // low and high are positions from 0: five children give 2 and 2, four give 1 and 2.
    std::optional<int> lowValue, highValue;
    int seen = 0;
    // seen is the number of children with smaller rates. With one child at 40, two at 51 and one
    // at 60, positions 1 and 2 both fall on 51. As low is not above high, lowValue is set by the
    // time the loop breaks.
    for (const auto &[hundredths, children] : counted) {
        if (!lowValue && low < seen + children)
            lowValue = hundredths;
        if (high < seen + children) {
            highValue = hundredths;
            break;
        }
        seen += children;
    }
    // Middle values of 51 and 52 give 51.5, rounded to 52 and returned as 0.52.
    return std::round((*lowValue + *highValue) / 2.0) / 100;
}

void ClassCounts::add(const ClassCounts &other)
{
    // The name is left as it is, so a total keeps its own while groups are added to it.
    growth.add(other.growth);
    enrolled += other.enrolled;
    examined += other.examined;
    for (size_t f = 0; f < kFindingCount; ++f) {
        tested[f] += other.tested[f];
        found[f] += other.found[f];
        serious[f] += other.serious[f];
    }
}

std::optional<double> rate(int count, int denominator)
{
    if (denominator <= 0)
        return std::nullopt;
    // Tenths of a percent, rounded half up in whole numbers.
    const qint64 tenths = (qint64(count) * 2000 + denominator) / (qint64(denominator) * 2);
    // 1 of 16 is 6.25 %: (2000 + 16) / 32 gives 63 in whole numbers, so 6.3. The 64-bit product
    // keeps a count above about a million from overflowing an int.
    return double(tenths) / 10;
}

QString rateText(int count, int denominator)
{
    const auto value = rate(count, denominator);
    // No denominator gives an empty text, which keeps "nobody tested" apart from 0.0.
    return value ? QString::number(*value, 'f', 1) : QString();
}

bool countsGraduates(store::RecordSet &children)
{
    if (!children.isFiltered())
        return false;
    try {
        // A filter that does not parse is treated like no filter: the graduates stay left out.
        const store::Condition filter = store::parseFilter(children.filter());
        return !filter.notEqual && filter.value == store::graduatedClass();
    } catch (const store::Error &) {
        return false;
    }
}

QString reportClassName(const QString &className)
{
    // A name that is not blank is returned unchanged, spaces included, so names differing by a
    // space make separate groups.
    return className.trimmed().isEmpty() ? QStringLiteral("未分班") : className;
}

ChildRows::ChildRows(store::RecordSet &children)
    : m_children(children), m_class(children.fieldIndex(s::kClass)), m_name(children.fieldIndex(s::kName)),
      m_sex(children.fieldIndex(s::kSex)), m_birth(children.fieldIndex(s::kBirth)), m_weight(children.fieldIndex(s::kWeight)),
      m_height(children.fieldIndex(s::kHeight)), m_haemoglobin(children.fieldIndex(s::kHaemoglobin)),
      m_left(children.fieldIndex(s::kVisionLeft)), m_right(children.fieldIndex(s::kVisionRight)),
      m_kindergarten(children.fieldIndex(s::kKindergartenColumn))
{
    // The name column is left out of the list, because makeHealthReport reads names only for the
    // children it hands on.
    children.willRead({m_class, m_sex, m_birth, m_weight, m_height, m_haemoglobin, m_left, m_right, m_kindergarten});
}

bool ChildRows::has(int row)
{
    return m_children.hasRow(row);
}

QVariant ChildRows::valueAt(int row, int column)
{
    // A column the record set lacks has a negative index and gives an invalid QVariant, so read
    // needs no check of its own for it.
    return column < 0 ? QVariant() : m_children.value(row, column);
}

QVariant ChildRows::value(int row, const QString &column)
{
    // Looks the column up by name at each call; read uses the indexes stored by the constructor
    // instead.
    return valueAt(row, m_children.fieldIndex(column));
}

bool ChildRows::graduated(int row)
{
    return store::displayText(valueAt(row, m_class)) == store::graduatedClass();
}

QString ChildRows::name(int row)
{
    return store::displayText(valueAt(row, m_name));
}

bool FollowUp::toFollowUp() const
{
    // A child that could not be assessed is listed too, as is one whose only trouble is a faulty
    // value or a group the round took without it. Texts in unjudged alone do not list a child.
    return !result.assessed || result.hasFinding() || !result.faults.isEmpty() || !result.notTaken.isEmpty() || weightFell || heightFell
           || weightStill || heightStill;
}

namespace {

// Leaves out of a child's measures each group taken before the round: it is
// not this round's. Returns, for the groups the round took of others, what
// the list says of them.
QStringList leaveOutEarlierRounds(ChildMeasures &child, const store::Rounds &rounds, const QString &kindergarten)
{
    QStringList notTaken;
    // No first day means there is no round to hold this kindergarten's measures against, and they
    // all stay.
    const QDate first = rounds.firstDay(kindergarten);
    if (first.isNull())
        return notTaken;
    for (const store::MeasureGroup group : store::kMeasureGroups) {
        // A measure without a day cannot be placed before the round and is kept; one taken on the
        // first day belongs to it.
        const QDate &day = child.check.day(group);
        if (day.isNull() || day >= first)
            continue;
        switch (group) {
        case store::MeasureGroup::Growth:
            child.weight = child.height = QVariant();
            break;
        case store::MeasureGroup::Haemoglobin:
            child.haemoglobin = QVariant();
            break;
        case store::MeasureGroup::Vision:
            child.visionLeft = child.visionRight = QVariant();
            break;
        case store::MeasureGroup::Teeth:
            child.check.decayedTeeth.reset();
            break;
        case store::MeasureGroup::Hearing:
            child.check.hearing.clear();
            break;
        }
        // The old value is cleared whether or not the round took this group; the text is added
        // only if it did. day is still needed here, so the cases above clear values and leave the
        // days alone.
        if (rounds.took(group, kindergarten))
            notTaken << QStringLiteral("%1未检（现有值测于 %2）").arg(store::measureGroupName(group), day.toString(Qt::ISODate));
    }
    return notTaken;
}

} // namespace

FollowUp ChildRows::read(int row, Classifier &classifier)
{
    const Reference &reference = classifier.reference();
    FollowUp child;
    child.id = m_children.rowId(row);
    // Classified first, then moved into the child: no value is copied.
    ChildMeasures measures{store::displayText(valueAt(row, m_sex)), store::displayText(valueAt(row, m_birth)), valueAt(row, m_weight),
                           valueAt(row, m_height), valueAt(row, m_haemoglobin), valueAt(row, m_left), valueAt(row, m_right), {}};
    // Made at the first read, because it needs the reference's day. Later reads reuse it, so one
    // ChildRows must stay with the same reference.
    if (!m_beside)
        m_beside.emplace(*m_children.database(), reference.comparedBefore, m_children.inIdOrder());
    if (const std::optional<store::ChildCheck> check = m_beside->check(child.id))
        measures.check = *check;
    QStringList notTaken;
    // Has to come before classify, which then sees the earlier values as blanks and not as faults.
    if (reference.rounds)
        notTaken = leaveOutEarlierRounds(measures, *reference.rounds, m_kindergarten < 0 ? QString() : valueAt(row, m_kindergarten).toString());
    child.result = classifier.classify(measures);
    // Set after classify, whose returned Classification replaces the whole of child.result.
    child.result.notTaken = std::move(notTaken);
    // From here on measures is emptied piece by piece and must not be classified again.
    child.sex = std::move(measures.sex);
    child.birth = std::move(measures.birth);
    child.weight = std::move(measures.weight);
    child.height = std::move(measures.height);
    child.haemoglobin = std::move(measures.haemoglobin);
    child.visionLeft = std::move(measures.visionLeft);
    child.visionRight = std::move(measures.visionRight);
    child.check = measures.check;
    child.className = reportClassName(store::displayText(valueAt(row, m_class)));
    if (child.result.assessed) {
        // previous may give no earlier check-ups, in which case sinceLast and the flags for falls
        // keep their initial values.
        if (const store::LatestCheckups::Measures *last = m_beside->previous(child.id)) {
            const QDate &measured = child.check.day(store::MeasureGroup::Growth);
            // The tolerance depends on the age in months, which result holds for an assessed
            // child. Without such a threshold it is 0, and any loss is a fall.
            const double tolerance = store::thresholdAt(reference.thresholds, s::kWeightToleranceThreshold, child.result.months).value_or(0);
            // Intervals run to the day the growth measures were taken, or to the cutoff where that
            // day is not known.
            compare(child, *last, measured.isValid() ? measured : toDate(classifier.cutoff()), tolerance);
        }
    }
    return child;
}

HealthReport emptyReport(const Reference &reference, const Cutoff &cutoff)
{
    HealthReport report{cutoff.text(), reference.standard, reference.heading, reference.thresholds, reference.index, {}, {}};
    report.total.name = QStringLiteral("合计");
    return report;
}

HealthReport makeHealthReport(store::RecordSet &children, const Reference &reference, const Cutoff &cutoff,
                              const std::function<void(FollowUp &)> &followUp,
                              const std::function<void(int done, int total)> &progress, Listed listed, const QString &groupColumn)
{
    HealthReport report = emptyReport(reference, cutoff);
    // One Classifier serves the whole run, so children with the same birth text share one
    // calculation of age and limits.
    Classifier classifier(reference, cutoff.day());

    // Classes by name; ordered at the end.
    std::map<QString, ClassCounts> counts;
    ChildRows rows(children);
    const int groupField = groupColumn.isEmpty() ? -1 : children.fieldIndex(groupColumn);
    children.willRead({groupField});
    const bool graduates = countsGraduates(children);
    QVariant lastGroup;
    QString groupText, currentKey;
    // A pointer into the map is sound here, as std::map does not move its elements when others are
    // inserted.
    ClassCounts *current = nullptr; // the counts of currentKey's group
    for (int row = 0; rows.has(row); ++row) {
        if (progress && row % 4096 == 0)
            progress(row, children.rowCount());
        // Tested before read, so graduates cost no classification and appear in no count.
        if (!graduates && rows.graduated(row))
            continue;
        FollowUp child = rows.read(row, classifier);
        if (groupField >= 0) {
            // A group's children mostly come one after the other.
            const QVariant value = children.value(row, groupField);
            // The text is made anew only when the value changes; the rows need not be sorted for
            // the result to be right.
            if (value != lastGroup) {
                lastGroup = value;
                groupText = value.toString();
            }
            child.kindergarten = groupText;
        }
        // Rows of a group met again later find their old counts under the same key. If the named
        // group column is absent, kindergarten is not filled in and the children share one key.
        const QString &key = groupColumn.isEmpty() ? child.className : child.kindergarten;
        if (!current || key != currentKey) {
            current = &counts[key];
            currentKey = key;
        }
        current->add(child.result);
        if (child.growth)
            current->growth.add(*child.growth);
        // The counting is finished by now, so the callback may change the child or move from it.
        // The name is read only for children handed on.
        if (followUp && (listed == Listed::Everyone || child.toFollowUp())) {
            child.name = rows.name(row);
            followUp(child);
        }
    }
    // Known classes come first, in the order of classNames, and are erased once copied. What is
    // left in counts follows in the order of the map's keys.
    for (const QString &name : s::classNames()) {
        if (const auto it = counts.find(name); it != counts.end()) {
            it->second.name = name;
            report.classes << it->second;
            counts.erase(it);
        }
    }
    for (auto &[name, group] : counts) {
        group.name = name;
        report.classes << group;
    }
    // Each child was counted in exactly one group, so adding the groups gives totals without
    // counting anyone twice.
    for (const ClassCounts &group : report.classes)
        report.total.add(group);
    return report;
}

QList<FollowUp> noticeChildren(store::RecordSet &children, const Reference &reference, const Cutoff &cutoff, Listed listed,
                               std::optional<qint64> only)
{
    QList<FollowUp> chosen;
    // Runs the whole report for its callback and drops the counts. When one child is asked for,
    // everyone is listed, since that child may have nothing to follow up.
    makeHealthReport(
        children, reference, cutoff,
        [&](const FollowUp &child) {
            if (!only || child.id == *only)
                chosen << child;
        },
        {}, only ? Listed::Everyone : listed);
    // Only a child asked for by number can be missing; without one, an empty list is a valid
    // answer.
    if (only && chosen.isEmpty())
        throw store::Error(QStringLiteral("编号为 %1 的儿童不在当前显示的儿童中（或已毕业）").arg(*only));
    return chosen;
}

} // namespace evaluation
