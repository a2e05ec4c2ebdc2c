#pragma once

#include "rules.h"

#include <QDate>
#include <QString>

namespace evaluation {

// The day a check-up's children are assessed at: read once, where the user
// typed it, and handed on as a value. It keeps the text as typed, which the
// messages, the report and the kept meta show.
class Cutoff
{
public:
    // The text as typed: year-month-day (2007-4-1); anything else fails with
    // "'%s' is not a valid date". Implicit, so that what the user typed can
    // be handed on where a cut-off is wanted; it is read here, once.
    Cutoff(const QString &typed);
    // Today, written 2007-4-1.
    static Cutoff today();
    // An empty text means today; wasEmpty() then says so, for the front end
    // that tells the user.
    static Cutoff typedOrToday(const QString &typed);

    const QString &text() const { return m_text; }
    DayNumber day() const { return m_day; }
    QDate date() const { return toDate(m_day); }
    // The check-up's date as kept check-ups are filed under it (2007-04-01).
    QString checkupDate() const { return date().toString(Qt::ISODate); }
    bool wasEmpty() const { return m_wasEmpty; }

    // The check-up round's first day as the user gives it (typed as the
    // cut-off is; empty: after the latest check-up kept before the cut-off).
    // Fails for a text that is no day, or a day after the cut-off.
    void setRoundStart(const QString &typed);
    void setRoundStart(const QDate &start);
    const QDate &roundStart() const { return m_roundStart; }

private:
    QString m_text;
    DayNumber m_day = 0;
    bool m_wasEmpty = false;
    QDate m_roundStart;
};

} // namespace evaluation
