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
    QStringList known;
    for (const QString &c : candidates)
        known << QStringLiteral("ifnull(%1, 0)").arg(c);
    // max() of one argument is SQLite's aggregate: always give two.
    QSqlQuery q = db.prepare(QStringLiteral("SELECT max(0, %1)").arg(known.join(QStringLiteral(", "))));
    db.exec(q);
    return (q.next() ? q.value(0).toLongLong() : 0) + 1;
}

void keepChildId(Database &db, qint64 id)
{
    if (db.hasTable(schema::kMeta))
        setMetaValue(db, kHighestChildId, QString::number(id));
}

} // namespace store
