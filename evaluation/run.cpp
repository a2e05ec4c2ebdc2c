#include "run.h"

#include "rules.h"
#include "store/error.h"
#include "store/recordset.h"
#include "store/schema.h"

#include <QHash>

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
};

class Evaluation
{
public:
    Evaluation(store::RecordSet &children, store::RecordSet &lookup, const QString &cutoff)
        : m_children(children), m_lookup(lookup), m_cutoffText(cutoff)
    {
    }

    void gradeCurrentChild();

private:
    // One weight or height step: the norm table and the child's columns.
    struct Step
    {
        const QString &table;
        const QString &measure;
        const QString &grade;
        std::optional<NormTable> norms;
        std::optional<store::Field> measureField;
        std::optional<store::Field> gradeField;
    };
    void step(Step &step, const QString &key);
    NormTable readNorms(const QString &table);
    DateTime cutoff();
    store::Field field(std::optional<store::Field> &slot, const QString &name);

    store::RecordSet &m_children;
    store::RecordSet &m_lookup;
    QString m_cutoffText;
    std::optional<DateTime> m_cutoff;
    std::optional<store::Field> m_birth, m_sex;
    // Age keys by birth text: a district has a few hundred birth months, not
    // a million, and the cut-off is the same for every child.
    QHash<QString, QString> m_keys;
    Step m_steps[4] = {{s::kBoysWeight, s::kWeight, s::kWeightGrade, {}, {}, {}},
                       {s::kBoysHeight, s::kHeight, s::kHeightGrade, {}, {}, {}},
                       {s::kGirlsWeight, s::kWeight, s::kWeightGrade, {}, {}, {}},
                       {s::kGirlsHeight, s::kHeight, s::kHeightGrade, {}, {}, {}}};
};

// Columns are looked up by name once, when first needed, so that a missing
// one fails exactly where the lookup by name would.
store::Field Evaluation::field(std::optional<store::Field> &slot, const QString &name)
{
    if (!slot)
        slot = m_children.FieldByName(name);
    return *slot;
}

NormTable Evaluation::readNorms(const QString &table)
{
    m_lookup.setSQL(QStringLiteral("select * from ") + table);
    m_lookup.Open();
    const store::Field key = m_lookup.FieldByName(s::kAgeKey);
    const store::Field mean = m_lookup.FieldByName(s::kMean);
    const store::Field sd = m_lookup.FieldByName(s::kSd);
    NormTable result;
    for (m_lookup.First(); !m_lookup.Eof(); m_lookup.Next()) {
        const QString k = key.AsString();
        if (!result.rows.contains(k))
            result.rows.insert(k, {mean.Value(), sd.Value()});
    }
    return result;
}

DateTime Evaluation::cutoff()
{
    if (!m_cutoff)
        m_cutoff = StrToDate(m_cutoffText);
    return *m_cutoff;
}

void Evaluation::step(Step &step, const QString &key)
{
    if (!step.norms)
        step.norms = readNorms(step.table);
    const NormTable::Entry entry = step.norms->rows.value(key);
    const double mean = store::toFloat(entry.mean);
    const double sd = store::toFloat(entry.sd);
    const double value = score(field(step.measureField, step.measure).AsFloat(), mean, sd);
    m_children.Edit();
    field(step.gradeField, step.grade).setAsString(bj(value));
    m_children.UpdateRecord();
}

void Evaluation::gradeCurrentChild()
{
    const QString birthText = field(m_birth, s::kBirth).AsString();
    auto known = m_keys.constFind(birthText);
    if (known == m_keys.constEnd()) {
        const DateTime birth = StrToDate(birthText + QStringLiteral("-1"));
        Age age;
        TimeBetween(birth, cutoff(), age);
        known = m_keys.insert(birthText, ageKey(age.years, age.months));
    }
    const QString &key = *known;
    // The steps write only grade columns, so the sex read once holds for both tests.
    const QString sex = field(m_sex, s::kSex).AsString();
    if (sex == s::kBoy) {
        step(m_steps[0], key);
        step(m_steps[1], key);
    }
    if (sex == s::kGirl) {
        step(m_steps[2], key);
        step(m_steps[3], key);
    }
}

} // namespace

QString noCutoffNotice()
{
    return QStringLiteral("您没有输入截至日期，程序自动按当前日期进行计算！");
}

void evaluateChildren(store::RecordSet &children, store::RecordSet &lookup, const QString &cutoff,
                      const std::function<void(int done, int total)> &progress)
{
    children.First();
    if (children.Eof())
        return;
    Evaluation evaluation(children, lookup, cutoff);
    children.beginBatch();
    try {
        for (int done = 0; !children.Eof(); ++done) {
            if (progress && done % 4096 == 0)
                progress(done, children.RecordCount());
            evaluation.gradeCurrentChild();
            children.Next();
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
}

} // namespace evaluation
