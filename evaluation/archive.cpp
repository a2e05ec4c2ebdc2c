#include "archive.h"

#include "store/checkups.h"
#include "store/base/error.h"
#include "store/base/values.h"
#include "store/records/recordset.h"
#include "store/base/schema.h"

#include <algorithm>

namespace evaluation {

int archiveCheckups(store::RecordSet &children, store::Database &db, const Reference &reference, const Cutoff &cutoff)
{
    const QString date = cutoff.checkupDate();
    if (cutoff.date() > QDate::currentDate())
        throw store::Error(QStringLiteral("存档日期 %1 晚于今天，没有存档：体检存档记的是已经做过的体检").arg(date));
    Classifier classifier(reference, cutoff.day());
    int assessed = 0;
    QString reason;
    ChildRows rows(children);
    store::CheckupArchive archive(db);
    const bool graduates = countsGraduates(children);
    for (int row = 0; rows.has(row); ++row) {
        if (!graduates && rows.graduated(row))
            continue;
        FollowUp child = rows.read(row, classifier);
        const QVariant measures[] = {child.weight, child.height, child.haemoglobin, child.visionLeft, child.visionRight};
        if (std::all_of(std::begin(measures), std::end(measures), store::isBlank))
            continue;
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
    return archive.added();
}

} // namespace evaluation
