#include "archive.h"

#include "store/checkups.h"
#include "store/base/error.h"
#include "store/base/values.h"
#include "store/records/recordset.h"
#include "store/base/schema.h"

#include <algorithm>

namespace evaluation {

namespace {

// What the round took of a child, each group with its day: a group whose
// values are all blank is not kept, nor is its day.
store::ChildCheck takenInRound(const FollowUp &child)
{
    using G = store::MeasureGroup;
    store::ChildCheck taken = child.check;
    const bool has[] = {!store::isBlank(child.weight) || !store::isBlank(child.height), !store::isBlank(child.haemoglobin),
                        !store::isBlank(child.visionLeft) || !store::isBlank(child.visionRight), bool(taken.decayedTeeth),
                        !taken.hearing.isEmpty()};
    for (const G group : store::kMeasureGroups) {
        if (!has[int(group)])
            taken.days[size_t(group)] = QDate();
    }
    return taken;
}

} // namespace

ArchiveCount archiveCheckups(store::RecordSet &children, store::Database &db, const Reference &reference, const Cutoff &cutoff)
{
    const QString date = cutoff.checkupDate();
    if (cutoff.date() > QDate::currentDate())
        throw store::Error(QStringLiteral("存档日期 %1 晚于今天，没有存档：体检存档记的是已经做过的体检").arg(date));
    Classifier classifier(reference, cutoff.day());
    int assessed = 0, absent = 0;
    QString reason;
    ChildRows rows(children);
    store::CheckupArchive archive(db);
    const bool graduates = countsGraduates(children);
    for (int row = 0; rows.has(row); ++row) {
        if (!graduates && rows.graduated(row))
            continue;
        FollowUp child = rows.read(row, classifier);
        const QVariant measures[] = {child.weight, child.height, child.haemoglobin, child.visionLeft, child.visionRight};
        const store::ChildCheck taken = takenInRound(child);
        // Teeth and hearing alone make a check-up where they were typed on a
        // known day (before days were kept they did not).
        const bool checked = taken.day(store::MeasureGroup::Teeth).isValid() || taken.day(store::MeasureGroup::Hearing).isValid();
        if (std::all_of(std::begin(measures), std::end(measures), store::isBlank) && !checked) {
            ++absent;
            continue;
        }
        store::Checkup c;
        c.childId = child.id;
        c.date = date;
        c.className = store::displayText(rows.value(row, store::schema::kClass));
        c.name = rows.name(row);
        c.sex = child.sex;
        c.birth = child.birth;
        c.months = child.result.months;
        c.weight = child.weight;
        c.height = child.height;
        c.haemoglobin = child.haemoglobin;
        c.visionLeft = child.visionLeft;
        c.visionRight = child.visionRight;
        c.weightGrade = rows.value(row, store::schema::kWeightGrade);
        c.heightGrade = rows.value(row, store::schema::kHeightGrade);
        c.findings = child.result.resultText();
        c.check = taken;
        archive.add(c);
        if (child.result.assessed)
            ++assessed;
        else if (reason.isEmpty())
            reason = child.result.reason;
    }
    // A date at which nobody can be assessed (before the children were
    // born, years after) is a typing slip, not a check-up.
    if (archive.added() > 0 && assessed == 0)
        throw store::Error(QStringLiteral("截止日期 %1 时所显示的儿童没有一名能评价（例如：%2），没有存档；请检查日期").arg(date, reason));
    archive.commit();
    return {archive.added(), absent};
}

} // namespace evaluation
