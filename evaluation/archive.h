#pragma once

#include "report.h"

namespace store {
class Database;
class RecordSet;
} // namespace store

namespace evaluation {

// Keeps the check-up of every child of the view (graduates aside, see
// countsGraduates) that has at least one measure
// (weight, height, haemoglobin, an eye), dated at the cut-off: class, name,
// sex and birth month as they are, the measures, the two grades and the
// report's findings at that date. One transaction: all or nothing. A child's
// record of the same date is replaced. Returns the children kept.
int archiveCheckups(store::RecordSet &children, store::Database &db, const Reference &reference, const Cutoff &cutoff);

} // namespace evaluation
