#pragma once

#include "checkups.h"
#include "childchecks.h"

#include <QString>

#include <optional>

namespace store {

class Database;

// What is kept of each child beside its row (its teeth, hearing and the
// days its measures were taken; its latest check-ups kept before a day),
// read alongside a walk over the children: a walk in 编号 order reads it a
// span of children at a time, so that it holds a few thousand children's
// whether the walk covers ten or a million; any other walk reads it all on
// its first question.
class KeptBeside
{
public:
    // comparedBefore: the day (yyyy-MM-dd) the check-ups compared with are
    // kept before; none for no comparison.
    KeptBeside(Database &db, const std::optional<QString> &comparedBefore, bool inIdOrder);
    // Each asked for in the walk's order.
    std::optional<ChildCheck> check(qint64 childId);
    // None where the child has no check-up kept before the day (or none is compared with).
    const LatestCheckups::Measures *previous(qint64 childId);

private:
    void reach(qint64 childId);
    ChildChecksReader m_checksReader;
    std::optional<LatestCheckups::Reader> m_previousReader; // none: no comparison
    bool m_inSpans;
    ChildSpan m_span{1, 0}; // none read yet
    ChildChecks m_checks;
    LatestCheckups m_previous;
};

} // namespace store
