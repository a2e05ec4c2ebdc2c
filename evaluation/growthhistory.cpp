#include "growthhistory.h"

#include "report.h"
#include "store/checkups.h"
#include "store/error.h"
#include "store/field.h"
#include "store/schema.h"

namespace evaluation {

namespace s = store::schema;

namespace {

// A measure that can be drawn: a number above 0.
std::optional<double> number(const QVariant &value)
{
    const auto n = store::numberOf(value);
    return n && *n > 0 ? n : std::nullopt;
}

GrowthPoint point(const QString &date, int months, const QVariant &weight, const QVariant &height)
{
    GrowthPoint p{date, months, number(weight), number(height), {}};
    if (p.weight && p.height)
        p.bmi = bodyMassIndex(*p.weight, *p.height);
    return p;
}

// Completed months from a birth month to a date, -1 where the birth does not read.
int monthsAt(const QString &birth, const QString &date)
{
    try {
        Age age;
        ageBetween(parseDate(birth + QStringLiteral("-1")), parseDate(date), age);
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

GrowthHistory growthHistory(store::Database &db, qint64 childId, const QString &today)
{
    const QVariantMap row = store::childById(db, childId);
    if (row.isEmpty())
        throw store::Error(QStringLiteral("没有编号为 %1 的儿童").arg(childId));
    GrowthHistory history{childId,
                          store::displayText(row.value(s::kName)),
                          store::displayText(row.value(s::kSex)),
                          store::displayText(row.value(s::kBirth)),
                          store::displayText(row.value(s::kClass)),
                          {}};
    const QString todayDate = checkupDate(today);
    bool keptToday = false;
    for (const store::Checkup &c : store::checkupsOf(db, childId)) {
        const int months = c.months >= 0 ? c.months : monthsAt(c.birth, c.date);
        history.points << point(c.date, months, c.weight, c.height);
        keptToday = keptToday || c.date == todayDate;
    }
    const GrowthPoint now = point(todayDate, monthsAt(history.birth, todayDate), row.value(s::kWeight), row.value(s::kHeight));
    if (!keptToday && (now.weight || now.height))
        history.points << now;
    return history;
}

} // namespace evaluation
