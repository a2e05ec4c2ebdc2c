#include "archive.h"

#include "store/checkups.h"
#include "store/field.h"
#include "store/recordset.h"
#include "store/schema.h"

#include <algorithm>

namespace evaluation {

int archiveCheckups(store::RecordSet &children, store::Database &db, const Reference &reference, const QString &cutoff)
{
    const QString date = checkupDate(cutoff);
    Classifier classifier(reference, parseDate(cutoff));
    ChildRows rows(children);
    store::CheckupArchive archive(db);
    for (int row = 0; row < rows.count(); ++row) {
        FollowUp child = rows.read(row, classifier, nullptr);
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
    }
    archive.commit();
    return archive.added();
}

} // namespace evaluation
