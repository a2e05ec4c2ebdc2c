#include "run.h"

#include "rules.h"
#include "store/error.h"
#include "store/recordset.h"
#include "store/schema.h"

#include <QHash>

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
    struct Step
    {
        const QString &table;
        const QString &measure;
        const QString &grade;
    };
    void step(const Step &step, const QString &key);
    const NormTable &norms(const QString &table);
    DateTime cutoff();

    store::RecordSet &m_children;
    store::RecordSet &m_lookup;
    QString m_cutoffText;
    std::optional<DateTime> m_cutoff;
    QHash<QString, NormTable> m_norms;
};

const NormTable &Evaluation::norms(const QString &table)
{
    if (const auto it = m_norms.constFind(table); it != m_norms.constEnd())
        return *it;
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
    return *m_norms.insert(table, result);
}

DateTime Evaluation::cutoff()
{
    if (!m_cutoff)
        m_cutoff = StrToDate(m_cutoffText);
    return *m_cutoff;
}

void Evaluation::step(const Step &step, const QString &key)
{
    const NormTable::Entry entry = norms(step.table).rows.value(key);
    const double mean = store::toFloat(entry.mean);
    const double sd = store::toFloat(entry.sd);
    const double value = score(m_children.FieldByName(step.measure).AsFloat(), mean, sd);
    m_children.Edit();
    m_children.FieldByName(step.grade).setAsString(bj(value));
    m_children.UpdateRecord();
}

void Evaluation::gradeCurrentChild()
{
    const DateTime birth = StrToDate(m_children.FieldByName(s::kBirth).AsString() + QStringLiteral("-1"));
    Age age;
    TimeBetween(birth, cutoff(), age);
    const QString key = ageKey(age.years, age.months);
    if (m_children.FieldByName(s::kSex).AsString() == s::kBoy) {
        step({s::kBoysWeight, s::kWeight, s::kWeightGrade}, key);
        step({s::kBoysHeight, s::kHeight, s::kHeightGrade}, key);
    }
    if (m_children.FieldByName(s::kSex).AsString() == s::kGirl) {
        step({s::kGirlsWeight, s::kWeight, s::kWeightGrade}, key);
        step({s::kGirlsHeight, s::kHeight, s::kHeightGrade}, key);
    }
}

} // namespace

QString noCutoffNotice()
{
    return QStringLiteral("您没有输入截至日期，程序自动按当前日期进行计算！");
}

void evaluateChildren(store::RecordSet &children, store::RecordSet &lookup, const QString &cutoff)
{
    children.First();
    if (children.Eof())
        return;
    Evaluation evaluation(children, lookup, cutoff);
    children.beginBatch();
    try {
        while (!children.Eof()) {
            evaluation.gradeCurrentChild();
            children.Next();
        }
    } catch (...) {
        // What was saved before the failure stays saved. Should that commit
        // fail too, nothing of the run was kept, and that is what to report.
        children.endBatch();
        throw;
    }
    children.endBatch();
}

} // namespace evaluation
