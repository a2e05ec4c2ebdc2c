#pragma once

#include <QDate>
#include <QString>

// The pure rules of the evaluation: date texts, the age between two dates,
// the age key, the score against a norm and the grade text. Failures throw
// store::Error with the message the user sees.
namespace evaluation {

// A day as a count of days since 1899-12-30, the time of day as its fraction.
using DayNumber = double;

DayNumber fromDate(const QDate &date);
QDate toDate(DayNumber value);

// Reads year-month-day (for example 2007-4-1, leading zeros accepted, the
// year from 1000 to 9999, blanks around the text ignored); anything
// else fails with "'%s' is not a valid date" quoting the text as given.
DayNumber parseDate(const QString &text);
// Today in the form parseDate reads, without leading zeros (2007-4-1).
QString todayText();
QString dateText(const QDate &date);

struct Age
{
    int years = 0;
    int months = 0;
    int days = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};

// Whole years, months (0 to 11) and days from earlier to later, borrowing a
// day for the time of day and a month for the days at most once; also the
// hours, minutes and seconds of the time-of-day difference. Returns
// later - earlier.
double ageBetween(DayNumber earlier, DayNumber later, Age &age);

// The age at a day of a child born in a month written year-month (2003-5),
// as from the first of that month; a birth that does not read so (blanks
// after it included) fails with "'%s' is not a valid date".
Age ageFromBirth(const QString &birth, DayNumber at);
// Whether a text is a birth month as ageFromBirth reads it.
bool isBirthMonth(const QString &birth);

// (measurement - mean) / sd. An SD of 0 fails with "Floating point division
// by zero", or "Invalid floating point operation" when measurement equals mean.
double score(double measurement, double mean, double sd);

// The grade text of a score, compared after rounding to 9 decimal places so
// that a measurement printed exactly on X + k*SD lands on the boundary:
// below -2 "下"; -2 to below -1 "中下"; -1 to below 0 "中一"; 0 to 1 "中十";
// above 1 to 2 "中上"; above 2 "上".
QString grade(double score);

} // namespace evaluation
