#include "cutoff.h"

namespace evaluation {

Cutoff::Cutoff(const QString &typed) : m_text(typed), m_day(parseDate(typed)) {}

Cutoff Cutoff::today()
{
    return Cutoff(todayText());
}

Cutoff Cutoff::typedOrToday(const QString &typed)
{
    if (!typed.isEmpty())
        return Cutoff(typed);
    Cutoff cutoff = today();
    cutoff.m_wasEmpty = true;
    return cutoff;
}

} // namespace evaluation
