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
    Notices notices{noticeChildren(session.children(), reference, cutoff, listed, child), reference.heading, {}};
    QList<qint64> ids;
    for (const FollowUp &c : std::as_const(notices.children))
        ids << c.id;
    notices.headingsByChild = store::kindergartensHeadings(*session.database(), ids);
    return notices;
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
