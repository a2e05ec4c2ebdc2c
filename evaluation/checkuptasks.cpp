#include "checkuptasks.h"

#include "archive.h"
#include "store/meta.h"
#include "store/records/session.h"

namespace evaluation {

RunSummary gradeChildren(store::Session &session, const Cutoff &cutoff, const Progress &progress)
{
    const RunSummary summary = evaluateChildren(session.children(), session.normLookup(), cutoff, progress);
    store::noteGradingCutoff(*session.database(), cutoff.text());
    return summary;
}

HealthReport reportChildren(store::Session &session, const Cutoff &cutoff,
                            const std::function<void(const FollowUp &)> &followUp, const Progress &progress)
{
    const Reference reference = readReference(*session.database(), cutoff);
    return makeHealthReport(session.children(), reference, cutoff, followUp, progress);
}

Notices noticesFor(store::Session &session, const Cutoff &cutoff, Listed listed, std::optional<qint64> child)
{
    const Reference reference = readReference(*session.database(), cutoff);
    return {noticeChildren(session.children(), reference, cutoff, listed, child), reference.heading};
}

Archived archiveChildren(store::Session &session, const Cutoff &cutoff)
{
    store::Database &db = *session.database();
    return {archiveCheckups(session.children(), db, readReference(db), cutoff), cutoff.checkupDate()};
}

QString archivedText(const Archived &archived)
{
    return QStringLiteral("已存档 %1 名儿童的体检（日期 %2）。").arg(archived.children).arg(archived.date);
}

} // namespace evaluation
