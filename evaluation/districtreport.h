#pragma once

#include "report.h"

#include <QStringList>

namespace evaluation {

// A district's statistics: a row per kindergarten (the total of its
// children, graded as its own report grades them) and the district's total;
// the children to follow up, each with its kindergarten's name.

// From a district's database on a server, in one pass: the kindergartens in
// the order they were added, one without children as a row of noughts.
HealthReport reportByKindergarten(const QString &district, const Cutoff &cutoff, const std::function<void(const FollowUp &)> &followUp);

// From the kindergartens' own databases, one each, named by their report
// heading (or else by the file's name), in the order given.
HealthReport reportByDatabase(const QStringList &databases, const Cutoff &cutoff, const std::function<void(const FollowUp &)> &followUp);

} // namespace evaluation
