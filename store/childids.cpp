#include "childids.h"

#include "database.h"
#include "meta.h"
#include "store/base/schema.h"
#include "upgrade.h"

namespace store {

namespace {

const QString kHighestChildId = QStringLiteral("highest_child_id");

} // namespace

qint64 newChildId(Database &db)
{
    namespace s = schema;
    QStringList candidates{QStringLiteral("(SELECT max(%1) FROM %2)").arg(s::quoted(s::kId), s::quoted(s::kChildren))};
    if (db.hasTable(s::kCheckups))
        candidates << QStringLiteral("(SELECT max(child_id) FROM %1)").arg(s::kCheckups);
    if (db.hasTable(s::kMeta))
        candidates << QStringLiteral("(SELECT CAST(value AS INTEGER) FROM %1 WHERE key = '%2')").arg(s::kMeta, kHighestChildId);
    qint64 highest = 0;
    for (const QString &c : candidates) {
        QSqlQuery q = db.prepare(QStringLiteral("SELECT %1").arg(c));
        db.exec(q);
        if (q.next() && !q.value(0).isNull())
            highest = std::max(highest, q.value(0).toLongLong());
    }
    // A server's counter is shared by everyone adding children at once.
    if (const std::optional<qint64> taken = db.engine().takeRowId(s::kChildren)) {
        if (*taken > highest)
            return *taken;
        db.engine().rowIdsUsedUpTo(s::kChildren, highest);
        return *db.engine().takeRowId(s::kChildren);
    }
    return highest + 1;
}

void keepChildId(Database &db, qint64 id)
{
    if (db.hasTable(schema::kMeta))
        setMetaValue(db, kHighestChildId, QString::number(id));
    db.engine().rowIdsUsedUpTo(schema::kChildren, id);
}

} // namespace store
