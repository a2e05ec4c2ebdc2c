#pragma once

#include "findings.h"
#include "measures.h"
#include "cutoff.h"
#include "rules.h"
#include "store/checkups.h"
#include "store/childchecks.h"
#include "store/keptbeside.h"
#include "store/meta.h"
#include "store/growthlines.h"
#include "store/thresholds.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace store {
class Database;
class RecordSet;
} // namespace store

// The health-check report: every child of the children view classified at a
// cut-off date against the growth standard's lines and the thresholds, the
// counts per class, and the children to follow up.
namespace evaluation {

// What is wrong with a value typed into a children column, in the user's
// words, as the run and the report would find it: a birth month that does
// not read, a measure that is no number or out of reason (a weight of 1460
// typed for 14.6, a vision off the 5-point scale). Empty where nothing is,
// for an empty value and for other columns.
QString entryFault(const QString &column, const QVariant &value);

// A child's row as the grid shows it, for one of its values to be judged
// in the light of the others, and the day its age is taken at.
struct ChildEntry
{
    QVariant sex, birth, weight, height;
    DayNumber at = 0;
};
// What entryFault says; and for a weight or height of a child whose sex and
// age at the day the lines cover, a value no child of that age and sex can
// have (growthFaults: the value's own z-score, or the two together by the
// index). The row is read only for a weight or height.
QString entryFault(const QString &column, const QVariant &value, const std::function<ChildEntry()> &row, const store::GrowthLines &lines,
                   store::WastingIndex index);

// What the report classifies against, and the check-ups kept before the
// cut-off that its children are compared with.
struct Reference
{
    store::GrowthLines lines;
    QList<store::Threshold> thresholds;
    QString standard; // the growth standard's name
    // The day (yyyy-MM-dd) the check-ups its children are compared with are
    // kept before; none: no comparison.
    std::optional<QString> comparedBefore;
    std::shared_ptr<const store::Rounds> rounds; // the check-up round; none: every value counts
    store::ReportHeading heading; // who the report is from
    store::WastingIndex index = store::WastingIndex::BmiForAge; // what 消瘦, 超重 and 肥胖 are judged by
};

// With a cut-off, the round it ends (see Cutoff::roundStart) and the
// latest check-up of each child kept before it too.
Reference readReference(store::Database &db);
Reference readReference(store::Database &db, const Cutoff &cutoff);

// One child's values as the children table holds them.
struct ChildMeasures
{
    QString sex;
    QString birth;
    QVariant weight, height, haemoglobin, visionLeft, visionRight;
    store::ChildCheck check{}; // teeth and hearing
};

struct Classification
{
    bool assessed = false;
    QString reason; // why the child was not assessed
    int months = -1; // age in completed months at the cut-off, -1 unknown
    std::optional<double> weight, height;
    std::optional<double> bmi; // to two decimals, as shown and compared
    // Per finding: whether the child was examined for it, found so, and (for
    // a finding with degrees) how badly.
    std::array<bool, kFindingCount> examined{};
    std::array<bool, kFindingCount> found{};
    std::array<Degree, kFindingCount> degree{};
    // Values that do not read, are out of reason, or that no child of this
    // age and sex can have (see growthFaults): the findings that need them
    // are left out for this child, the others made. remeasure names their
    // columns (体重, 身高, 血色素, 视力左, 视力右): a paper for parents does not
    // print them, it says they will be taken again.
    QStringList faults;
    QStringList remeasure;
    // What could not be judged though every value is right (a height the
    // weight-for-height table does not reach), in the user's words.
    QStringList unjudged;
    // The groups of measures the round took of others but not of this child,
    // with the day of the value it still has (which is not counted).
    QStringList notTaken;
    // Counted as examined: weight, height, a known sex and an age the standard
    // covers. Teeth and hearing are counted among the children checked for
    // them, also where the growth measures could not be assessed.
    bool examinedInAll() const { return examined[int(Finding::Wasted)]; }
    bool hasFinding() const;
    // The findings joined by 、 (with their degree), then each fault; for a
    // child not assessed "未评估：" and the reason, then teeth and hearing.
    QString resultText() const;
};

// Classifies children at one cut-off date. Ages are kept per birth text, as
// a district has a few hundred birth months and a million children.
class Classifier
{
public:
    Classifier(const Reference &reference, DayNumber cutoff);
    Classification classify(const ChildMeasures &child);
    const Reference &reference() const { return m_reference; }
    DayNumber cutoff() const { return m_cutoff; }

private:
    const Reference &m_reference;
    DayNumber m_cutoff;
    // Months by birth text, or the reason the birth text gives none; the
    // thresholds at that age.
    struct Months
    {
        int months = -1;
        QString reason;
        std::optional<double> haemoglobinLimit, moderateAnaemiaLimit, severeAnaemiaLimit, eyeLimit, gapLimit;
    };
    QHash<QString, Months> m_months;
    const Months &monthsOf(const QString &birth);
    // Weight, height and BMI against the growth standard; haemoglobin and
    // vision against the thresholds of the age.
    void classifyGrowth(Classification &c, const ChildMeasures &child, bool girl, int months);
    void classifyBloodAndEyes(Classification &c, const ChildMeasures &child, const Months &age);
};

// A child's growth since the latest kept check-up that took its weight and
// height, per month of the days between (a month being 30.4375 days).
struct GrowthSince
{
    double heightPerMonth = 0, weightPerMonth = 0;
    bool heightGained = false, weightGained = false;
};

// Growth over time as the annual forms count it: the children whose weight
// and height were taken in the round and at a check-up kept before it, how
// many of them gained height and weight, and the median gain per month.
// Gains are kept counted by the hundredth, never child by child.
class GrowthCounts
{
public:
    int compared = 0;
    int heightGained = 0, weightGained = 0;
    void add(const GrowthSince &child);
    void add(const GrowthCounts &other);
    // To two decimals; none where nobody was compared.
    std::optional<double> medianHeightPerMonth() const { return median(m_height); }
    std::optional<double> medianWeightPerMonth() const { return median(m_weight); }

private:
    std::optional<double> median(const std::map<int, int> &counted) const;
    std::map<int, int> m_height, m_weight; // hundredths per month: children
};

// The counts of one class (or of all).
struct ClassCounts
{
    QString name;
    int enrolled = 0; // 在册人数: the children of the view
    int examined = 0; // 体检人数
    std::array<int, kFindingCount> tested{}; // examined for each finding
    std::array<int, kFindingCount> found{};
    std::array<int, kFindingCount> serious{}; // of found, 重度 (贫血: 中度 and 重度)
    GrowthCounts growth;
    void add(const Classification &child);
    void add(const ClassCounts &other);
};

// A rate as a percentage with one decimal, rounded half up ("12.5"); none
// where the denominator is 0.
std::optional<double> rate(int count, int denominator);
QString rateText(int count, int denominator);

// A child to follow up: one with a finding, whose weight or height fell since
// the last check-up kept, or not assessed.
struct FollowUp
{
    qint64 id = -1;
    QString className, name, sex, birth;
    QVariant weight, height, haemoglobin, visionLeft, visionRight;
    Classification result;
    store::ChildCheck check;
    // Against the latest check-up kept before the cut-off that took each:
    // the changes in weight and height over the real interval ("体重 3 个月增加
    // 0.4 kg，身高 3 个月增加 2.1 cm"), and whether either fell; whether the
    // weight has not risen since a check-up kept two months or more before
    // (体重不增, where it did not fall), and over how long ("3 个月"); whether
    // the height has not grown since one kept six months or more before
    // (身高不增), and over how long.
    QString sinceLast;
    bool weightFell = false, heightFell = false, weightStill = false, heightStill = false;
    QString stillFor, heightStillFor;
    // Where its weight and height were both taken before and now.
    std::optional<GrowthSince> growth;
    // The kindergarten of a district's report; empty otherwise.
    QString kindergarten;
    bool toFollowUp() const;
};

// The children view's rows read by index, without moving its cursor.
class ChildRows
{
public:
    explicit ChildRows(store::RecordSet &children);
    // Whether there is a row at that index (a view walked forward reads on to it).
    bool has(int row);
    // A row's values (all but the name), its teeth and hearing, its
    // classification and the comparison with the reference's previous
    // check-ups.
    FollowUp read(int row, Classifier &classifier);
    QString name(int row);
    // Whether the row's child has left the kindergarten (class 已毕业).
    bool graduated(int row);
    // A column's value by name (none where the table has no such column).
    QVariant value(int row, const QString &column);

private:
    QVariant valueAt(int row, int column);
    store::RecordSet &m_children;
    std::optional<store::KeptBeside> m_beside; // from the first child read
    int m_class, m_name, m_sex, m_birth, m_weight, m_height, m_haemoglobin, m_left, m_right, m_kindergarten;
};

// What a district's report calls its rows.
inline const QString kKindergartenTitle = QStringLiteral("园所");

struct HealthReport
{
    QString cutoff; // as given: the check-up's date
    QString standard;
    store::ReportHeading heading;
    QList<store::Threshold> thresholds;
    store::WastingIndex index = store::WastingIndex::BmiForAge;
    QList<ClassCounts> classes; // in the class-list order, other names after them
    ClassCounts total;
    // What classes are: 班级, or 园所 in a district's report (a row per kindergarten).
    QString groupTitle = QStringLiteral("班级");
    // Whether its rows are kindergartens and its children name theirs.
    bool byKindergarten() const { return groupTitle == kKindergartenTitle; }
};

// Whether the report and the archive take in the children who have left
// (已毕业): only where the view is filtered to that class. Graduates are
// kept, with their check-ups, but are no longer the kindergarten's.
bool countsGraduates(store::RecordSet &children);

// The class of a child as the report names it (an empty class is 未分班).
QString reportClassName(const QString &className);

// Which children a pass hands on: those to follow up, or every one.
enum class Listed { ToFollowUp, Everyone };

// A report of no children: its heading, standard and thresholds, its
// cut-off as given; the total named 合计.
HealthReport emptyReport(const Reference &reference, const Cutoff &cutoff);

// One pass over the children view in its order, without moving its cursor;
// graduates are passed over (see countsGraduates).
// followUp is called for each child to follow up (or each, as listed says), in that order (it may
// change the child before passing it on: nothing of it is used after); progress
// now and then with the rows done and the rows in all. The cut-off text
// is checked first.
// With groupColumn, the groups are that column's values (as text, in no
// set order) rather than classes, and a child's value is its kindergarten.
HealthReport makeHealthReport(store::RecordSet &children, const Reference &reference, const Cutoff &cutoff,
                              const std::function<void(FollowUp &)> &followUp,
                              const std::function<void(int done, int total)> &progress = {},
                              Listed listed = Listed::ToFollowUp, const QString &groupColumn = QString());

// The children a set of notices is for: as listed, or only the child with
// that 编号 (throws where the view does not hold it, a graduate too).
QList<FollowUp> noticeChildren(store::RecordSet &children, const Reference &reference, const Cutoff &cutoff, Listed listed,
                               std::optional<qint64> only = std::nullopt);

} // namespace evaluation
