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
    const ArchiveCount count = archiveCheckups(session.children(), db, readReference(db, cutoff), cutoff);
    return {count.kept, cutoff.checkupDate(), count.absent};
}

QString archivedText(const Archived &archived)
{
    QString text = QStringLiteral("已存档 %1 名儿童的体检（日期 %2）。").arg(archived.children).arg(archived.date);
    if (archived.absent > 0)
        text += QStringLiteral("%1 名儿童这一轮什么也没有测，没有存档。").arg(archived.absent);
    return text;
}

} // namespace evaluation
