#include "run.h"

#include "measures.h"
#include "rules.h"
#include "store/base/values.h"
#include "store/base/error.h"
#include "store/records/recordset.h"
#include "store/base/schema.h"

#include <QHash>

#include <algorithm>
#include <iterator>
#include <optional>

namespace evaluation {

namespace s = store::schema;

namespace {

// The first row of each age key in one norm table, with X and SD as stored:
// they are read as numbers only when a child needs that row, as a lookup
// would, so a bad value fails only the children it belongs to.
struct NormTable
{
    struct Entry
    {
        QVariant mean;
        QVariant sd;
    };
    QHash<QString, Entry> rows;
    int lastMonth = -1; // the oldest age the table has a row for, in months
};

// The age in months of a key of a norm table (all under ten years, so the
// first digit is the years), -1 for a key of another form.
int monthsOfKey(const QString &key)
{
    if (key.size() < 2 || key.size() > 3 || !key.front().isDigit())
        return -1;
    bool ok = false;
    const int months = key.mid(1).toInt(&ok);
    return ok && months >= 0 && months < 12 ? key.front().digitValue() * 12 + months : -1;
}

// Why one child cannot be graded, in the user's words.
struct ChildFailure
{
    QString why;
};

// What a norm table's row can hold: a mean of the measure's unit (kg, cm)
// for a child under ten, and a standard deviation above 0 and not above
// kLargestNormSd (the published ones stay under 10).
struct NormRowRange
{
    double lowestMean, highestMean;
};
constexpr double kLargestNormSd = 20;

// Ages from ten years on have keys that read as a younger child's (11 years
// 0 months is "110", the key of 1 year 10 months): they are never graded.
constexpr int kFirstAmbiguousYear = 10;

class Evaluation
{
public:
    Evaluation(store::RecordSet &children, store::RecordSet &lookup, DayNumber cutoff)
        : m_children(children), m_lookup(lookup), m_cutoff(cutoff)
    {
        if (children.database())
            m_lines = store::readGrowthLines(*children.database());
    }

    void gradeCurrentChild(RunSummary &summary);
    // Grades the whole view in one pass of the engine, where the view is the
    // table's rows in id order and every column the run needs is there:
    // false where it is not, and nothing done. Any failure stops the pass
    // and comes out of here, for the run to go row by row instead (which
    // says what failed, keeping the children before it).
    bool gradeInOnePass(RunSummary &summary);

private:
    // One weight or height step: the norm table and the child's columns.
    struct Step
    {
        const QString &table;
        const QString &measure;
        const QString &grade;
        // The growth standard's lines a value is judged plausible against.
        store::GrowthLines::Measure lines;
        bool girl;
        std::optional<NormTable> norms;
        std::optional<store::Field> measureField;
        std::optional<store::Field> gradeField;
    };
    // The age at the cut-off and its norm key.
    struct ChildAge
    {
        Age age;
        QString key;
    };
    // False when the child has no such measure (its grade is then left empty).
    bool step(Step &step, const ChildAge &child);
    // The grade a measure comes to; none where the child has no such measure.
    std::optional<QString> gradeOf(Step &step, const ChildAge &child, const QVariant &measure);
    // The two steps of a child of that sex, weight then height, each graded
    // by gradeStep (false where the child has no such measure), the child
    // counted in summary; a child of another sex is only counted.
    template<typename GradeStep>
    // Grades a child, and counts it; returns the counter it went into.
    int RunSummary::*gradeSteps(const QString &sex, RunSummary &summary, GradeStep gradeStep)
    {
        const int first = sex == s::kBoy ? 0 : sex == s::kGirl ? 2 : -1;
        int RunSummary::*counter = &RunSummary::otherSex;
        if (first >= 0) {
            const bool weighed = gradeStep(m_steps[first]);
            const bool measured = gradeStep(m_steps[first + 1]);
            counter = weighed && measured ? &RunSummary::graded : &RunSummary::unmeasured;
        }
        ++(summary.*counter);
        return counter;
    }
    void gradeChild(RunSummary &summary);
    const ChildAge &age(const QString &birthText);
    NormTable readNorms(const QString &table);
    // Why the child cannot be graded: what grade throws of the child's own,
    // empty where it threw nothing.
    template<typename Grade>
    QString whyNotGraded(const Grade &grade);
    // Counts and names a child that cannot be graded.
    static void passOver(RunSummary &summary, const QString &child, const QString &why);
    // The current child ("编号 3，小一班，丙"), and any child so.
    QString describeChild();
    static QString childWords(const QVariant &id, const QVariant &className, const QVariant &name);
    store::Field field(std::optional<store::Field> &slot, const QString &name);

    store::RecordSet &m_children;
    store::RecordSet &m_lookup;
    DayNumber m_cutoff;
    std::optional<store::Field> m_birth, m_sex;
    // Ages by birth text: a district has a few hundred birth months, not a
    // million, and the cut-off is the same for every child.
    QHash<QString, ChildAge> m_ages;
    using G = store::GrowthLines;
    Step m_steps[4] = {{s::kBoysWeight, s::kWeight, s::kWeightGrade, G::WeightForAge, false, {}, {}, {}},
                       {s::kBoysHeight, s::kHeight, s::kHeightGrade, G::HeightForAge, false, {}, {}, {}},
                       {s::kGirlsWeight, s::kWeight, s::kWeightGrade, G::WeightForAge, true, {}, {}, {}},
                       {s::kGirlsHeight, s::kHeight, s::kHeightGrade, G::HeightForAge, true, {}, {}, {}}};
    // Read before the first row: a server's pass over the rows asks nothing else meanwhile.
    store::GrowthLines m_lines;
};

// Columns are looked up by name once, when first needed, so that a missing
// one fails exactly where the lookup by name would.
store::Field Evaluation::field(std::optional<store::Field> &slot, const QString &name)
{
    if (!slot)
        slot = m_children.field(name);
    return *slot;
}

NormTable Evaluation::readNorms(const QString &table)
{
    m_lookup.setSql(QStringLiteral("select * from ") + table);
    m_lookup.open();
    const store::Field key = m_lookup.field(s::kAgeKey);
    const store::Field mean = m_lookup.field(s::kMean);
    const store::Field sd = m_lookup.field(s::kSd);
    NormTable result;
    for (m_lookup.first(); !m_lookup.atEnd(); m_lookup.next()) {
        const QString k = key.text();
        if (!result.rows.contains(k))
            result.rows.insert(k, {mean.value(), sd.value()});
        result.lastMonth = std::max(result.lastMonth, monthsOfKey(k));
    }
    return result;
}

const Evaluation::ChildAge &Evaluation::age(const QString &birthText)
{
    auto known = m_ages.constFind(birthText);
    if (known == m_ages.constEnd()) {
        ChildAge child;
        try {
            child.age = ageFromBirth(birthText, m_cutoff);
        } catch (const store::Error &) {
            throw ChildFailure{birthText.trimmed().isEmpty()
                                   ? QStringLiteral("出生年月为空")
                                   : QStringLiteral("出生年月“%1”不是有效的年月，应写成“年-月”，如 2003-5").arg(birthText)};
        }
        child.key = s::ageKey(child.age.years, child.age.months);
        known = m_ages.insert(birthText, child);
    }
    return *known;
}

bool Evaluation::step(Step &step, const ChildAge &child)
{
    const store::Field gradeField = field(step.gradeField, step.grade);
    const std::optional<QString> given = gradeOf(step, child, field(step.measureField, step.measure).value());
    if (!given) {
        if (!gradeField.value().isNull()) {
            m_children.edit();
            gradeField.clear();
        }
        return false;
    }
    m_children.edit();
    gradeField.setText(*given);
    return true;
}

std::optional<QString> Evaluation::gradeOf(Step &step, const ChildAge &child, const QVariant &measure)
{
    const Age &age = child.age;
    const QString &key = child.key;
    if (store::isBlank(measure))
        return std::nullopt;
    if (age.years >= kFirstAmbiguousYear) {
        throw ChildFailure{QStringLiteral("年龄 %1 岁 %2 个月，岁月“%3”会被当作更小的年龄，请检查出生年月和截止日期")
                               .arg(age.years)
                               .arg(age.months)
                               .arg(key)};
    }
    if (!step.norms)
        step.norms = readNorms(step.table);
    const auto entry = step.norms->rows.constFind(key);
    const double mean = entry == step.norms->rows.constEnd() ? 0 : store::toFloat(entry->mean);
    const double sd = entry == step.norms->rows.constEnd() ? 0 : store::toFloat(entry->sd);
    // A row no growth standard has (a negative SD, a mean of 1000 kg) would
    // grade every child of that age alike: it is refused, naming the row.
    // SD 0 fails as the old program's division did, below.
    if (entry != step.norms->rows.constEnd() && sd != 0) {
        const bool weight = &step.measure == &s::kWeight;
        const NormRowRange range = weight ? NormRowRange{1, 80} : NormRowRange{30, 180};
        if (!(sd > 0 && sd <= kLargestNormSd && mean >= range.lowestMean && mean <= range.highestMean))
            throw ChildFailure{QStringLiteral("标准表 %1 中 岁月=%2 这一行有误：均值 X 为 %3、SD 为 %4，%5的标准均值应在 %6～%7 之间，SD 是不大于 %8 的正数")
                                   .arg(step.table, key)
                                   .arg(mean)
                                   .arg(sd)
                                   .arg(weight ? QStringLiteral("体重") : QStringLiteral("身高"))
                                   .arg(range.lowestMean)
                                   .arg(range.highestMean)
                                   .arg(kLargestNormSd)};
    }
    // The measure is read as the grid and the report read it: one that is
    // no number or out of reason is graded by no one.
    const Measure read = readMeasure(measure, step.measure);
    if (!read.value)
        throw ChildFailure{read.fault};
    // And one that no child of this age and sex can have (195 kg typed for
    // 19.5), judged as the report judges it.
    if (const store::Lines *lines = m_lines.at(step.lines, step.girl, age.years * 12 + age.months)) {
        if (const QString fault = implausibility(step.lines, *read.value, *lines); !fault.isEmpty())
            throw ChildFailure{fault};
    }
    double value = 0;
    try {
        value = score(*read.value, mean, sd);
    } catch (const store::Error &e) {
        QString cause;
        if (age.years < 0)
            cause = QStringLiteral("出生年月晚于截止日期");
        else if (entry == step.norms->rows.constEnd() && step.norms->lastMonth >= 0
                 && age.years * 12 + age.months > step.norms->lastMonth)
            cause = QStringLiteral("标准表 %1 只到 %2 岁 %3 个月，没有 岁月=%4 这一行")
                        .arg(step.table)
                        .arg(step.norms->lastMonth / 12)
                        .arg(step.norms->lastMonth % 12)
                        .arg(key);
        else if (entry == step.norms->rows.constEnd())
            cause = QStringLiteral("标准表 %1 中没有 岁月=%2 这一行").arg(step.table, key);
        else if (sd == 0)
            cause = QStringLiteral("标准表 %1 中 岁月=%2 这一行的 SD 为 0").arg(step.table, key);
        throw ChildFailure{cause.isEmpty() ? e.message() : cause};
    }
    return grade(value);
}

void Evaluation::gradeChild(RunSummary &summary)
{
    const ChildAge &childAge = age(field(m_birth, s::kBirth).text());
    // The steps write only grade columns, so the sex read once holds for both tests.
    const QString sex = field(m_sex, s::kSex).text();
    gradeSteps(sex, summary, [&](Step &one) { return step(one, childAge); });
}

bool Evaluation::gradeInOnePass(RunSummary &summary)
{
    if (!m_children.walksInIdOrder())
        return false;
    const QStringList read{s::kBirth, s::kSex, s::kWeight, s::kHeight, s::kWeightGrade, s::kHeightGrade, s::kId, s::kClass, s::kName};
    for (const QString &column : read) {
        const int index = m_children.fieldIndex(column);
        // Grades go in as text: a number column refuses them, row by row.
        if (index < 0 || ((column == s::kWeightGrade || column == s::kHeightGrade) && m_children.isNumberColumn(index)))
            return false;
    }
    for (Step &step : m_steps) {
        if (!step.norms)
            step.norms = readNorms(step.table);
    }
    RunSummary counted;
    // Each row's tag is the counter it went into, taken back for a child
    // someone changed while the run went on.
    int RunSummary::*const counters[] = {&RunSummary::graded, &RunSummary::otherSex, &RunSummary::unmeasured, &RunSummary::ungraded};
    const QList<store::TableAccess::LeftRow> changed =
        m_children.rewriteRows(read, {s::kWeightGrade, s::kHeightGrade}, [&](const QVariant *in, QVariant *out) {
            int RunSummary::*counter = &RunSummary::ungraded;
            const QString why = whyNotGraded([&] {
                const ChildAge &childAge = age(store::displayText(in[0]));
                // A child of another sex keeps its grades.
                out[0] = in[4];
                out[1] = in[5];
                int measure = 0;
                counter = gradeSteps(store::displayText(in[1]), counted, [&](Step &one) {
                    const std::optional<QString> given = gradeOf(one, childAge, in[2 + measure]);
                    out[measure++] = given ? QVariant(*given) : QVariant();
                    return given.has_value();
                });
            });
            if (!why.isEmpty()) {
                out[0] = out[1] = QVariant();
                passOver(counted, childWords(in[6], in[7], in[8]), why);
            }
            return int(std::find(std::begin(counters), std::end(counters), counter) - std::begin(counters));
        });
    for (const store::TableAccess::LeftRow &row : changed) {
        --(counted.*counters[row.tag]);
        counted.changedMeanwhile << row.id;
    }
    summary = counted;
    return true;
}

QString Evaluation::describeChild()
{
    const auto at = [this](const QString &column) {
        const int index = m_children.fieldIndex(column);
        return index < 0 ? QVariant() : m_children.value(m_children.currentIndex(), index);
    };
    return childWords(m_children.rowId(m_children.currentIndex()), at(s::kClass), at(s::kName));
}

QString Evaluation::childWords(const QVariant &id, const QVariant &className, const QVariant &name)
{
    QStringList parts{QStringLiteral("编号 %1").arg(store::displayText(id))};
    for (const QVariant &value : {className, name}) {
        const QString text = store::displayText(value);
        if (!text.trimmed().isEmpty())
            parts << text;
    }
    return parts.join(QStringLiteral("，"));
}

template<typename Grade>
QString Evaluation::whyNotGraded(const Grade &grade)
{
    try {
        grade();
    } catch (const ChildFailure &failure) {
        return failure.why;
    } catch (const store::Error &e) {
        // A value of the child's that is no number; the record sets' own
        // failures (a missing column, a closed view, a refused save) are
        // the run's, and stop it.
        if (e.fromRecordSet())
            throw;
        return e.message();
    }
    return {};
}

void Evaluation::passOver(RunSummary &summary, const QString &child, const QString &why)
{
    if (summary.ungradedWhy.size() < RunSummary::kListedUngraded)
        summary.ungradedWhy << QStringLiteral("%1：%2").arg(child, why);
    ++summary.ungraded;
}

void Evaluation::gradeCurrentChild(RunSummary &summary)
{
    const QString why = whyNotGraded([&] { gradeChild(summary); });
    if (why.isEmpty())
        return;
    // Neither grade is left: not one from before, nor one this run began.
    for (Step *step : {&m_steps[0], &m_steps[1]}) {
        const store::Field grade = field(step->gradeField, step->grade);
        if (!grade.value().isNull()) {
            m_children.edit();
            grade.clear();
        }
    }
    passOver(summary, describeChild(), why);
}

} // namespace

QString noCutoffNotice()
{
    return QStringLiteral("您没有输入截至日期，程序自动按当前日期进行计算！");
}

QString summaryText(const RunSummary &summary)
{
    constexpr qsizetype kChangedNamed = 10;
    QString text = summary.graded == 0 && summary.otherSex == 0 && summary.unmeasured == 0 && summary.ungraded == 0
                           && summary.changedMeanwhile.isEmpty()
                       ? QStringLiteral("没有评价任何儿童：没有显示的儿童")
                       : QStringLiteral("已评价 %1 名儿童").arg(summary.graded);
    QStringList skipped;
    if (summary.otherSex > 0)
        skipped << QStringLiteral("%1 名性别不是“男”或“女”").arg(summary.otherSex);
    if (summary.unmeasured > 0)
        skipped << QStringLiteral("%1 名缺体重/身高").arg(summary.unmeasured);
    if (summary.ungraded > 0)
        skipped << QStringLiteral("%1 名不能评价（评价已清空）").arg(summary.ungraded);
    if (!summary.changedMeanwhile.isEmpty()) {
        QStringList ids;
        for (const qint64 id : summary.changedMeanwhile.mid(0, kChangedNamed))
            ids << QString::number(id);
        skipped << QStringLiteral("%1 名在评价时被别人改动，留待下次评价（编号 %2%3）")
                       .arg(summary.changedMeanwhile.size())
                       .arg(ids.join(QStringLiteral("、")), summary.changedMeanwhile.size() > kChangedNamed ? QStringLiteral("……") : QString());
    }
    if (!skipped.isEmpty())
        text += QStringLiteral("；未评价：") + skipped.join(QStringLiteral("，"));
    return text + QStringLiteral("。");
}

QStringList ungradedText(const RunSummary &summary)
{
    if (summary.whole())
        return {};
    QStringList lines{QStringLiteral("不能评价的儿童（评价已清空）：")};
    lines << summary.ungradedWhy;
    if (summary.ungraded > summary.ungradedWhy.size())
        lines << QStringLiteral("……另有 %1 名").arg(summary.ungraded - summary.ungradedWhy.size());
    return lines;
}

RunSummary evaluateChildren(store::RecordSet &children, store::RecordSet &lookup, const Cutoff &cutoff,
                            const std::function<void(int done, int total)> &progress)
{
    RunSummary summary;
    children.first();
    if (children.atEnd())
        return summary;
    Evaluation evaluation(children, lookup, cutoff.day());
    children.beginBatch();
    if (!progress) {
        bool done = false;
        try {
            done = evaluation.gradeInOnePass(summary);
        } catch (...) {
            // Gone through again row by row, which names what failed.
            children.abandonBatch();
            children.beginBatch();
            summary = {};
        }
        if (done) {
            children.endBatch();
            return summary;
        }
    }
    try {
        for (int done = 0; !children.atEnd(); ++done) {
            if (progress && done % 4096 == 0)
                progress(done, children.rowCount());
            evaluation.gradeCurrentChild(summary);
            try {
                children.next();
            } catch (const store::Error &) {
                // A save that failed: nothing of this child or after it is kept.
                children.cancel();
                throw;
            }
        }
    } catch (const store::Error &failure) {
        // What was saved before the failure stays saved. Should that commit
        // fail too, nothing of the run was kept: the message says both.
        try {
            children.endBatch();
        } catch (const store::Error &commit) {
            throw store::Error(failure.message() + QStringLiteral("；") + commit.message());
        }
        throw;
    } catch (...) {
        children.endBatch();
        throw;
    }
    children.endBatch();
    return summary;
}

} // namespace evaluation
