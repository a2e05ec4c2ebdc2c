#include "keptbeside.h"

#include <limits>

namespace store {

namespace {

// Children a span: what they hold beside their rows is a few hundred kilobytes.
constexpr qint64 kSpanIds = 8192;

} // namespace

KeptBeside::KeptBeside(Database &db, const std::optional<QString> &comparedBefore, bool inIdOrder)
    : m_checksReader(db), m_inSpans(inIdOrder)
{
    if (comparedBefore)
        m_previousReader.emplace(db, *comparedBefore);
}

void KeptBeside::reach(qint64 childId)
{
    if (m_span.holds(childId))
        return;
    // From the child asked for on: ids the walk passes over cost nothing.
    m_span = m_inSpans ? ChildSpan{childId, childId > std::numeric_limits<qint64>::max() - kSpanIds ? std::numeric_limits<qint64>::max()
                                                                                                      : childId + kSpanIds - 1}
                       : ChildSpan{};
    m_checks = m_checksReader.read(m_span);
    if (m_previousReader)
        m_previous = m_previousReader->read(m_span);
}

std::optional<ChildCheck> KeptBeside::check(qint64 childId)
{
    reach(childId);
    return m_checks.of(childId);
}

const LatestCheckups::Measures *KeptBeside::previous(qint64 childId)
{
    reach(childId);
    return m_previous.of(childId);
}

} // namespace store
