/*
 * Turns date texts into day numbers, takes calendar ages between them, and grades measurements by
 * their distance from a mean. parseDate reaches day numbers through fromDate, and ageBetween goes
 * back through toDate for the calendar fields. Both birth-month functions add a first day and
 * leave the reading to parseDate, so they accept the same texts. No state is kept between calls.
 */
#include "rules.h"
#include "store/base/keptmessages.h"

#include "store/base/error.h"

#include <cmath>
#include <optional>

namespace evaluation {

namespace {

constexpr qint64 kEpoch = 2415019; // Julian day of 1899-12-30, day 0

// Digits only, at most nine of them (no overflow); nullopt otherwise.
std::optional<int> number(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

} // namespace

DayNumber fromDate(const QDate &date)
{
    return double(date.toJulianDay() - kEpoch);
}

QDate toDate(DayNumber value)
{
    // Floor, not truncation, keeps times before the epoch on their own day: -0.25 falls on day -1,
    // 1899-12-29.
    return QDate::fromJulianDay(qint64(std::floor(value)) + kEpoch);
}

DayNumber parseDate(const QString &text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    const qsizetype first = trimmed.indexOf(QLatin1Char('-'));
    const qsizetype second = first < 0 ? -1 : trimmed.indexOf(QLatin1Char('-'), first + 1);
    // Exactly two hyphens are required; these tests also keep the slices below within the text, as
    // second stays -1 without a first hyphen.
    if (second > 0 && trimmed.indexOf(QLatin1Char('-'), second + 1) < 0 && first >= 4) {
        const auto year = number(trimmed.first(first));
        const auto month = number(trimmed.sliced(first + 1, second - first - 1));
        const auto day = number(trimmed.sliced(second + 1));
        // A year of four figures, so that every date read prints back the same.
        if (year && month && day && *year >= 1000 && *year <= 9999) {
            const QDate date(*year, *month, *day);
            // Figures that read may still name no day, such as 2007-2-30.
            if (date.isValid())
                return fromDate(date);
        }
    }
    throw store::Error(store::kept::notADate(text));
}

QString dateText(const QDate &date)
{
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

QString todayText()
{
    return dateText(QDate::currentDate());
}

double ageBetween(DayNumber earlier, DayNumber later, Age &age)
{
    double earlierDay = std::floor(earlier), laterDay = std::floor(later);
    double earlierTime = earlier - earlierDay, laterTime = later - laterDay;
    // The day is borrowed before the calendar fields are taken: from 10.75 to 12.25 counts as one
    // day and 12 hours.
    if (laterTime < earlierTime) {
        laterTime += 1;
        laterDay -= 1;
    }
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    const QDate to = toDate(laterDay);
    toDate(earlierDay).getDate(&y1, &m1, &d1);
    to.getDate(&y2, &m2, &d2);
    age.years = y2 - y1;
    age.months = m2 - m1;
    age.days = d2 - d1;
    if (age.days < 0) {
        // The borrowed month is the one before the later date. From 2003-5-20 to 2007-3-10,
        // February lends 28 days, giving 3 years, 9 months, 18 days.
        const QDate monthBefore = to.addMonths(-1);
        age.days += monthBefore.daysInMonth();
        age.months -= 1;
    }
    if (age.months < 0) {
        age.months += 12;
        age.years -= 1;
    }
    const qint64 ms = std::llround((laterTime - earlierTime) * 86400000.0);
    age.hours = int(ms / 3600000);
    age.minutes = int(ms / 60000 % 60);
    age.seconds = int(ms / 1000 % 60);
    return later - earlier;
}

Age ageFromBirth(const QString &birth, DayNumber at)
{
    Age age;
    // A blank after the birth text ends up inside the month figures, where number refuses it.
    ageBetween(parseDate(birth + QStringLiteral("-1")), at, age);
    return age;
}

bool isBirthMonth(const QString &birth)
{
    try {
        parseDate(birth + QStringLiteral("-1"));
        return true;
    } catch (const store::Error &) {
        return false;
    }
}

double score(double measurement, double mean, double sd)
{
    if (sd == 0) {
        throw store::Error(measurement == mean ? store::kept::invalidOperation() : store::kept::divisionByZero());
    }
    const double result = (measurement - mean) / sd;
    // A NaN passed on would fail every comparison in grade and come out as 上.
    if (!std::isfinite(result))
        throw store::Error(store::kept::overflow());
    return result;
}

QString grade(double score)
{
    // Without rounding, a quotient of 2.0000000000000004 would give 上 instead of 中上.
    const double s = std::round(score * 1e9) / 1e9;
    if (s < -2)
        return QStringLiteral("下");
    if (s < -1)
        return QStringLiteral("中下");
    if (s < 0)
        return QStringLiteral("中一");
    if (s <= 1)
        return QStringLiteral("中十");
    if (s <= 2)
        return QStringLiteral("中上");
    return QStringLiteral("上");
}

} // namespace evaluation
