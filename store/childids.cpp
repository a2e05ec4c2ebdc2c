/*
 * Finds ids for new children above the highest one noted in meta, held in the children table or
 * carried by a kept check-up. newChildIds writes nothing to meta, so a caller must pass the id it
 * used to keepChildId.
 */
#include "childids.h"

#include "database.h"
#include "meta.h"
#include "store/base/schema.h"
#include "upgrade.h"

namespace store {

namespace {

const QString kHighestChildId = QStringLiteral("highest_child_id");

} // namespace

QList<qint64> newChildIds(Database &db, qint64 count)
{
    namespace s = schema;
    QStringList candidates{QStringLiteral("(SELECT max(%1) FROM %2)").arg(s::quoted(s::kId), s::quoted(s::kChildren))};
    if (db.hasTable(s::kCheckups))
        candidates << QStringLiteral("(SELECT max(child_id) FROM %1)").arg(s::kCheckups);
    qint64 highest = metaValue(db, kHighestChildId).toLongLong();
    for (const QString &c : candidates) {
        QSqlQuery q = db.prepare(QStringLiteral("SELECT %1").arg(c));
        db.exec(q);
        // max() of an empty table still gives one row, holding NULL, which leaves highest as it
        // was.
        if (q.next() && !q.value(0).isNull())
            highest = std::max(highest, q.value(0).toLongLong());
    }
    // A server's counter is shared by everyone adding children at once:
    // the ids it hands out are the taker's alone, if not one after another.
    if (std::optional<QList<qint64>> taken = db.engine().takeRowIds(s::kChildren, count)) {
        if (taken->first() > highest)
            return *taken;
        // The counter lags behind the ids in use, say handing out 5 when highest is 9: it is told
        // of 9 and a second batch is taken, the first being dropped.
        db.engine().rowIdsUsedUpTo(s::kChildren, highest);
        return *db.engine().takeRowIds(s::kChildren, count);
    }
    QList<qint64> ids;
    ids.reserve(count);
    // With highest 41 and a count of 3 this gives 42, 43 and 44.
    for (qint64 i = 1; i <= count; ++i)
        ids << highest + i;
    return ids;
}

qint64 newChildId(Database &db)
{
    return newChildIds(db, 1).first();
}

void keepChildId(Database &db, qint64 id)
{
    if (db.hasTable(schema::kMeta))
        setMetaValue(db, kHighestChildId, QString::number(id));
    db.engine().rowIdsUsedUpTo(schema::kChildren, id);
}

} // namespace store
