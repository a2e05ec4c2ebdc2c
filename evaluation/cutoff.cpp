#include "cutoff.h"

#include "store/base/error.h"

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

void Cutoff::setRoundStart(const QString &typed)
{
    if (typed.trimmed().isEmpty()) {
        m_roundStart = QDate();
        return;
    }
    setRoundStart(toDate(parseDate(typed)));
}

void Cutoff::setRoundStart(const QDate &start)
{
    if (start.isValid() && start > date())
        throw store::Error(QStringLiteral("起始日期 %1 晚于截止日期 %2").arg(start.toString(Qt::ISODate), m_text));
    m_roundStart = start;
}

} // namespace evaluation
