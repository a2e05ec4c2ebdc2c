/*
 * Checks, step by step, the arithmetic that turns a date and a measurement into a grade: text to
 * date, date to day count, two day counts to an age, an age to a table key, and measurement, mean
 * and SD to a grade. Qt Test calls each slot ending in _data first, then runs the slot of the same
 * name once per row. QFETCH finds its column by name and type, so the two slots of a pair must
 * change together. Refusals arrive as store::Error, and their exact text is part of what is
 * checked. No state is shared between the slots.
 */
#include "evaluation/rules.h"
#include "store/base/schema.h"
#include "store/base/error.h"

#include <QTest>

using namespace evaluation;

class RulesTest : public QObject
{
    Q_OBJECT

private slots:
    // A null QDate in the second column stands for "must be refused"; strToDate() chooses its
    // branch by date.isValid(), so a row needs no further flag.
    void strToDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date"); // invalid: the text is refused
        QTest::newRow("plain") << QStringLiteral("2007-4-1") << QDate(2007, 4, 1);
        QTest::newRow("leading zeros") << QStringLiteral("2007-04-01") << QDate(2007, 4, 1);
        QTest::newRow("birth with day") << QStringLiteral("2003-05-1") << QDate(2003, 5, 1);
        QTest::newRow("blanks around") << QStringLiteral(" 2007-4-1 ") << QDate(2007, 4, 1);
        QTest::newRow("leap day") << QStringLiteral("2008-2-29") << QDate(2008, 2, 29);
        QTest::newRow("year 9999") << QStringLiteral("9999-12-31") << QDate(9999, 12, 31);
        QTest::newRow("no leap day") << QStringLiteral("2007-2-29") << QDate();
        // An added "-1" gives a year-month text its day. A text that already holds a day then has
        // four parts and is refused, and an empty one leaves just "-1".
        QTest::newRow("birth holding a day") << QStringLiteral("2003-5-12-1") << QDate();
        QTest::newRow("empty birth") << QStringLiteral("-1") << QDate();
        QTest::newRow("empty") << QString() << QDate();
        QTest::newRow("two-digit year") << QStringLiteral("07-4-1") << QDate();
        QTest::newRow("year 0") << QStringLiteral("0000-1-1") << QDate();
        // QDate itself can hold the year 308, so this refusal has to come from parseDate(). The
        // number decides, not the count of digits: "0308" has four and fails, while "02007" has
        // five and is read as 2007.
        QTest::newRow("year 308 with a zero") << QStringLiteral(" 0308-2-9") << QDate();
        QTest::newRow("year with a zero more") << QStringLiteral("02007-4-1") << QDate(2007, 4, 1);
        QTest::newRow("month 13") << QStringLiteral("2007-13-1") << QDate();
        QTest::newRow("day 0") << QStringLiteral("2007-4-0") << QDate();
        QTest::newRow("slashes") << QStringLiteral("2007/4/1") << QDate();
        QTest::newRow("sign") << QStringLiteral("2007-+4-1") << QDate();
        QTest::newRow("full-width digits") << QStringLiteral("２００７-4-1") << QDate();
        // Twenty nines do not fit in 64 bits; the day must be refused, not wrapped round to some
        // small number.
        QTest::newRow("huge") << QStringLiteral("2007-4-99999999999999999999") << QDate();
    }
    void strToDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        if (date.isValid()) {
            QCOMPARE(toDate(parseDate(text)), date);
            return;
        }
        try {
            parseDate(text);
            QFAIL("accepted");
        } catch (const store::Error &e) {
            // The message quotes the text as it was given, so the row " 0308-2-9" expects its
            // leading blank inside the quotes.
            QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid date").arg(text));
        }
    }

    void dayCount_isTheUsualEpoch()
    {
        // Day 0 is 1899-12-30 and whole days count up from it. The 0.0 must be hit exactly, since
        // the fuzzy comparison of doubles leaves no margin at zero.
        QCOMPARE(fromDate(QDate(1899, 12, 30)), 0.0);
        QCOMPARE(fromDate(QDate(2007, 4, 1)), 39173.0);
        QCOMPARE(toDate(parseDate(todayText())), QDate::currentDate());
        QCOMPARE(dateText(QDate(2007, 4, 1)), QStringLiteral("2007-4-1"));
    }

    void timeBetween_data()
    {
        QTest::addColumn<double>("earlier");
        QTest::addColumn<double>("later");
        QTest::addColumn<QList<int>>("age"); // years, months, days, hours, minutes, seconds
        const auto d = [](int y, int m, int day) { return fromDate(QDate(y, m, day)); };
        // April minus May is -1 month, so a year is borrowed: 4 years -1 month becomes 3 years 11
        // months. The row names "311" and "40" are the keys these ages lead to.
        QTest::newRow("311") << d(2003, 5, 1) << d(2007, 4, 1) << QList<int>{3, 11, 0, 0, 0, 0};
        QTest::newRow("40") << d(2003, 5, 1) << d(2007, 5, 1) << QList<int>{4, 0, 0, 0, 0, 0};
        QTest::newRow("40 and 30 days") << d(2003, 5, 1) << d(2007, 5, 31) << QList<int>{4, 0, 30, 0, 0, 0};
        // Before birth the same borrow applies: -1 year -2 months becomes -2 years 10 months, so
        // the months stay positive and only the years carry the sign.
        QTest::newRow("before birth") << d(2003, 5, 1) << d(2002, 3, 1) << QList<int>{-2, 10, 0, 0, 0, 0};
        QTest::newRow("same day") << d(2003, 5, 1) << d(2003, 5, 1) << QList<int>{0, 0, 0, 0, 0, 0};
        // The days borrowed are those of the month before the later date: 1 - 15 = -14, plus
        // February's 28, gives 14. In the leap year row below it is 5 - 20 + 29 = 14.
        QTest::newRow("day borrow") << d(2003, 1, 15) << d(2003, 3, 1) << QList<int>{0, 1, 14, 0, 0, 0};
        // One borrow only: from the 31st past a 28-day February the days stay negative.
        QTest::newRow("single borrow") << d(2003, 1, 31) << d(2003, 3, 1) << QList<int>{0, 1, -2, 0, 0, 0};
        QTest::newRow("borrow into leap Feb") << d(2004, 1, 20) << d(2004, 3, 5) << QList<int>{0, 1, 14, 0, 0, 0};
        QTest::newRow("borrow over year end") << d(2003, 12, 15) << d(2004, 1, 10) << QList<int>{0, 0, 26, 0, 0, 0};
        // From 18:00 to 06:00 two dates later is 2 days -12 hours; one day is borrowed as 24
        // hours, which leaves 1 day 12 hours.
        QTest::newRow("time of day borrow") << d(2003, 5, 1) + 0.75 << d(2003, 5, 3) + 0.25 << QList<int>{0, 0, 1, 12, 0, 0};
        // This fraction of a day has no exact binary form, yet the seconds must come out as 7 and
        // not as 6.
        QTest::newRow("time of day") << d(2003, 5, 1) << d(2003, 5, 1) + (3 * 3600 + 25 * 60 + 7) / 86400.0
                                     << QList<int>{0, 0, 0, 3, 25, 7};
    }
    void timeBetween()
    {
        QFETCH(double, earlier);
        QFETCH(double, later);
        QFETCH(QList<int>, age);
        Age a;
        // ageBetween() gives back the plain difference in days, negative before birth, and fills
        // the broken-down age through its last argument.
        QCOMPARE(ageBetween(earlier, later, a), later - earlier);
        QCOMPARE((QList<int>{a.years, a.months, a.days, a.hours, a.minutes, a.seconds}), age);
    }

    void ageKey_data()
    {
        QTest::addColumn<int>("years");
        QTest::addColumn<int>("months");
        QTest::addColumn<QString>("key");
        QTest::newRow("35") << 3 << 5 << QStringLiteral("35");
        QTest::newRow("40") << 4 << 0 << QStringLiteral("40");
        QTest::newRow("411") << 4 << 11 << QStringLiteral("411");
        QTest::newRow("07") << 0 << 7 << QStringLiteral("07");
        // Years and months are joined with no separator and no padding, so 4 and 11 give "411",
        // and a negative year simply puts its sign in front.
        QTest::newRow("negative") << -2 << 10 << QStringLiteral("-210");
    }
    void ageKey()
    {
        QFETCH(int, years);
        QFETCH(int, months);
        QFETCH(QString, key);
        // The full qualification is needed: inside this class a bare ageKey would name the test
        // slot.
        QCOMPARE(store::schema::ageKey(years, months), key);
    }

    void scoreAndGrade_data()
    {
        QTest::addColumn<double>("measurement");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("sd");
        QTest::addColumn<QString>("grade"); // or the failure message
        QTest::newRow("-2.5") << 10.0 << 15.0 << 2.0 << QStringLiteral("下");
        QTest::newRow("-1.5") << 12.0 << 15.0 << 2.0 << QStringLiteral("中下");
        QTest::newRow("-0.5") << 14.0 << 15.0 << 2.0 << QStringLiteral("中一");
        QTest::newRow("0.5") << 16.0 << 15.0 << 2.0 << QStringLiteral("中十");
        QTest::newRow("1.5") << 18.0 << 15.0 << 2.0 << QStringLiteral("中上");
        QTest::newRow("2.5") << 20.0 << 15.0 << 2.0 << QStringLiteral("上");
        // The boundaries themselves get a fixed grade.
        QTest::newRow("exactly -2") << 11.0 << 15.0 << 2.0 << QStringLiteral("中下");
        // Apart from 0, a boundary belongs to the band nearer the mean: -1 gets the grade of -0.5,
        // and 1 below gets that of 0.5. Exactly 0 goes to the upper side.
        QTest::newRow("exactly -1") << 13.0 << 15.0 << 2.0 << QStringLiteral("中一");
        QTest::newRow("exactly 0") << 15.0 << 15.0 << 2.0 << QStringLiteral("中十");
        QTest::newRow("exactly 1") << 17.0 << 15.0 << 2.0 << QStringLiteral("中十");
        QTest::newRow("exactly 2") << 19.0 << 15.0 << 2.0 << QStringLiteral("中上");
        // Printed on a boundary, off it in binary: (14.2 - 15.3) / 1.1 is -1.0000000000000009.
        QTest::newRow("noise at -1") << 14.2 << 15.3 << 1.1 << QStringLiteral("中一");
        QTest::newRow("noise at +1") << 16.4 << 15.3 << 1.1 << QStringLiteral("中十");
        QTest::newRow("noise at -2") << 13.1 << 15.3 << 1.1 << QStringLiteral("中下");
        QTest::newRow("noise at +2") << 17.5 << 15.3 << 1.1 << QStringLiteral("中上");
        // (17.000001 - 15) / 2 is 1.0000005, which must count as past 1. Whatever tolerance
        // absorbs the binary noise in the rows above has to stay smaller than that.
        QTest::newRow("just past 1") << 17.000001 << 15.0 << 2.0 << QStringLiteral("中上");
        QTest::newRow("empty weight") << 0.0 << 15.0 << 2.0 << QStringLiteral("下");
        // With an SD of 0 the numerator decides the message: a nonzero one is a division by zero,
        // while 0 / 0 is an invalid operation.
        QTest::newRow("sd 0") << 103.1 << 104.03 << 0.0 << QStringLiteral("Floating point division by zero");
        QTest::newRow("sd 0 on mean") << 104.03 << 104.03 << 0.0 << QStringLiteral("Invalid floating point operation");
        QTest::newRow("missing row") << 15.0 << 0.0 << 0.0 << QStringLiteral("Floating point division by zero");
        QTest::newRow("missing row, empty") << 0.0 << 0.0 << 0.0 << QStringLiteral("Invalid floating point operation");
        // The subtraction already gives 2e308, beyond the largest double. The next row reaches
        // 1e305, which is still finite and so gets a grade.
        QTest::newRow("overflow") << 1e308 << -1e308 << 1e-10 << QStringLiteral("Floating point overflow");
        QTest::newRow("huge but finite") << 1e300 << 0.0 << 1e-5 << QStringLiteral("上");
    }
    void scoreAndGrade()
    {
        QFETCH(double, measurement);
        QFETCH(double, mean);
        QFETCH(double, sd);
        QFETCH(QString, grade);
        QString actual;
        try {
            // A grade and a failure message land in the same variable, so one column serves both
            // outcomes. The namespace is spelled out because QFETCH has declared a local named
            // grade.
            actual = evaluation::grade(score(measurement, mean, sd));
        } catch (const store::Error &e) {
            actual = e.message();
        }
        QCOMPARE(actual, grade);
    }
};

QTEST_GUILESS_MAIN(RulesTest)
#include "tst_rules.moc"
