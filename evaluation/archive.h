#pragma once

#include "report.h"

namespace store {
class Database;
class RecordSet;
} // namespace store

namespace evaluation {

struct ArchiveCount
{
    int kept = 0;
    int absent = 0; // children of the view the round measured nothing of
};

// Keeps the check-up of every child of the view (graduates aside, see
// countsGraduates) that the round measured (weight, height, haemoglobin, an
// eye; teeth or hearing typed on a day of the round), dated at the cut-off:
// class, name, sex and birth month as they are, the measures the round took
// with the day of each, the two grades and the report's findings at that
// date. One transaction: all or nothing. A child's record of the same date
// is replaced.
ArchiveCount archiveCheckups(store::RecordSet &children, store::Database &db, const Reference &reference, const Cutoff &cutoff);

} // namespace evaluation
