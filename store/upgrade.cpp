#include "upgrade.h"

#include "database.h"
#include "error.h"
#include "schema.h"
#include "reference.h"
#include "seed.h"

#include <sqlite3.h>

namespace store {

bool hasTable(Database &db, const QString &name)
{
    QSqlQuery query = db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    query.bindValue(0, name);
    db.exec(query);
    return query.next();
}

namespace {

void setVersion(Database &db, int version)
{
    QSqlQuery meta = db.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES ('schema_version', ?)").arg(schema::kMeta));
    meta.bindValue(0, QString::number(version));
    db.exec(meta);
}

} // namespace

int schemaVersion(Database &db)
{
    if (!hasTable(db, schema::kMeta))
        return 0;
    QSqlQuery query = db.prepare(QStringLiteral("SELECT value FROM %1 WHERE key = 'schema_version'").arg(schema::kMeta));
    db.exec(query);
    const int version = query.next() ? query.value(0).toInt() : 0;
    if (version > schema::kVersion) {
        throw Error(QStringLiteral("数据库 %1 的版本是 %2，这个程序只认识到版本 %3：请用新版的 Tavrisk 打开它")
                        .arg(db.path())
                        .arg(version)
                        .arg(schema::kVersion));
    }
    return version;
}

void upgradeSchema(Database &db)
{
    if (schemaVersion(db) == schema::kVersion || sqlite3_db_readonly(db.handle(), "main") == 1)
        return;
    Transaction transaction(db);
    // Read again under the write lock: another program may have upgraded it meanwhile.
    const int version = schemaVersion(db);
    if (version == schema::kVersion)
        return;
    if (!hasTable(db, schema::kMeta))
        db.exec(QStringLiteral("CREATE TABLE %1 (key TEXT PRIMARY KEY, value TEXT)").arg(schema::kMeta));
    if (!hasTable(db, schema::kGrowthLines)) {
        db.exec(schema::createGrowthLines());
        insertGrowthLines(db);
    }
    if (!hasTable(db, schema::kThresholds)) {
        db.exec(schema::createThresholds());
        insertThresholds(db, defaultThresholds());
    }
    if (!hasTable(db, schema::kCheckups))
        db.exec(schema::createCheckups());
    setVersion(db, schema::kVersion);
    transaction.commit();
}

} // namespace store
