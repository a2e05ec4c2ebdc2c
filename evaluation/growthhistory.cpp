#include "growthhistory.h"

#include "report.h"
#include "store/checkups.h"
#include "store/base/error.h"
#include "store/base/values.h"
#include "store/base/schema.h"

namespace evaluation {

namespace s = store::schema;

namespace {

// A check-up's point: the measures the report would read; what it would
// not is left out and named in notes.
GrowthPoint point(const QString &date, int months, const QVariant &weight, const QVariant &height, QStringList &notes)
{
    const Measure w = readMeasure(weight, s::kWeight), h = readMeasure(height, s::kHeight);
    for (const Measure *m : {&w, &h}) {
        if (!m->fault.isEmpty())
            notes << QStringLiteral("%1 的%2，没有画出").arg(date, m->fault);
    }
    GrowthPoint p{date, months, w.value, h.value, {}};
    if (p.weight && p.height)
        p.bmi = bodyMassIndex(*p.weight, *p.height);
    return p;
}

// Completed months from a birth month to a date, -1 where the birth does not read.
int monthsAt(const QString &birth, const QString &date)
{
    try {
        const Age age = ageFromBirth(birth, parseDate(date));
        return age.years * 12 + age.months;
    } catch (const store::Error &) {
        return -1;
    }
}

} // namespace

bool GrowthHistory::girl() const
{
    return sex == s::kGirl;
}

GrowthHistory growthHistory(store::Database &db, qint64 childId, const Cutoff &today)
{
    const QVariantMap row = store::childById(db, childId);
    if (row.isEmpty())
        throw store::Error(QStringLiteral("没有编号为 %1 的儿童").arg(childId));
    GrowthHistory history{childId,
                          store::displayText(row.value(s::kName)),
                          store::displayText(row.value(s::kSex)).trimmed(),
                          store::displayText(row.value(s::kBirth)).trimmed(),
                          store::displayText(row.value(s::kClass)),
                          {},
                          {}};
    // The lines are a sex's and the ages count from the birth month: without
    // either there is nothing right to draw against.
    const auto refuse = [&](const QString &why) {
        return store::Error(QStringLiteral("不能画编号为 %1 的儿童（%2）的生长曲线：%3").arg(childId).arg(history.name, why));
    };
    if (history.sex != s::kBoy && history.sex != s::kGirl)
        throw refuse(history.sex.isEmpty() ? QStringLiteral("性别为空") : QStringLiteral("性别“%1”不是“男”或“女”").arg(history.sex));
    if (monthsAt(history.birth, today.text()) < 0)
        throw refuse(history.birth.isEmpty() ? QStringLiteral("出生年月为空") : QStringLiteral("出生年月“%1”不是有效的年月").arg(history.birth));
    const QString todayDate = today.checkupDate();
    bool keptToday = false;
    for (const store::Checkup &c : store::checkupsOf(db, childId)) {
        const int months = c.months >= 0 ? c.months : monthsAt(c.birth, c.date);
        history.points << point(c.date, months, c.weight, c.height, history.notes);
        keptToday = keptToday || c.date == todayDate;
    }
    QStringList notesNow;
    const GrowthPoint now = point(todayDate, monthsAt(history.birth, todayDate), row.value(s::kWeight), row.value(s::kHeight), notesNow);
    if (!keptToday) {
        history.notes << notesNow;
        if (now.weight || now.height)
            history.points << now;
    }
    return history;
}

} // namespace evaluation
