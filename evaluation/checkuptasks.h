#pragma once

#include <QHash>

#include "cutoff.h"
#include "report.h"
#include "run.h"

#include <functional>
#include <optional>

namespace store {
class Session;
}

// The check-up's tasks as the window and the command line both run them on
// a session's children view: each front end gathers the arguments, asks
// what it must ask, and shows the result; the work is done here, once.
namespace evaluation {

using Progress = std::function<void(int done, int total)>;

// Grades the view's children at the cut-off and keeps the date, from which
// the report then starts.
RunSummary gradeChildren(store::Session &session, const Cutoff &cutoff, const Progress &progress = {});

// The health-check report of the view at the cut-off; every child to follow
// up is handed to followUp as the pass finds it.
HealthReport reportChildren(store::Session &session, const Cutoff &cutoff,
                            const std::function<void(const FollowUp &)> &followUp, const Progress &progress = {});

// The children whose parents get a notice (with child only that child),
// with what the notices are printed with.
struct Notices
{
    QList<FollowUp> children;
    store::ReportHeading heading;
    // Read by a district's office: each child's own kindergarten's heading.
    QHash<qint64, store::ReportHeading> headingsByChild;
};
Notices noticesFor(store::Session &session, const Cutoff &cutoff, Listed listed, std::optional<qint64> child = std::nullopt);

// Keeps the view's check-up at the cut-off: how many children, and the
// date they are filed under.
struct Archived
{
    int children = 0;
    QString date;
    int absent = 0; // children the round measured nothing of, not kept
};
Archived archiveChildren(store::Session &session, const Cutoff &cutoff);
// 已存档 N 名儿童的体检（日期 D）。, and how many were absent.
QString archivedText(const Archived &archived);

} // namespace evaluation
