#include "upgrade.h"

#include "database.h"
#include "district.h"
#include "districtrules.h"
#include "store/base/error.h"
#include "findingwords.h"
#include "growthlines.h"
#include "meta.h"
#include "schemacheck.h"
#include "store/base/schema.h"
#include "thresholds.h"

namespace store {

void upgradeSchema(Database &db)
{
    if (schemaVersion(db) == schema::kVersion || db.isReadOnly())
        return;
    // Tables are added to the program's own databases only: one without the
    // children's table is someone else's, or still empty (init makes one).
    if (!db.hasTable(schema::kChildren))
        throw Error(QStringLiteral("数据库 %1 中没有儿童表 %2，不是本程序的数据库，没有改动它（新建数据库请用 tavrisk init）")
                        .arg(db.place(), schema::kChildren));
    // A district's tables are its owner's: a kindergarten's staff cannot
    // change them (nor take the district's write lock an older one lacks).
    const bool district = isDistrict(db);
    if (district && !db.value(QStringLiteral("SELECT has_schema_privilege(current_schema(), 'CREATE')")).toBool())
        throw Error(QStringLiteral("区域数据库 %1 是旧版本的，须由数据库的所有者用本程序先打开一次，升级后才能使用").arg(db.place()));
    Transaction transaction(db);
    // Read again under the write lock: another program may have upgraded it meanwhile.
    const int version = schemaVersion(db);
    if (version == schema::kVersion)
        return;
    if (!db.hasTable(schema::kMeta))
        db.exec(schema::createMeta(db.columnTypes()));
    if (!db.hasTable(schema::kGrowthLines)) {
        db.exec(schema::createGrowthLines(db.columnTypes()));
        insertGrowthLines(db);
    }
    if (!db.hasTable(schema::kThresholds)) {
        db.exec(schema::createThresholds(db.columnTypes()));
        insertThresholds(db, defaultThresholds());
    } else {
        upgradeThresholds(db);
    }
    if (!db.hasTable(schema::kCheckups))
        db.exec(schema::createCheckups(db.columnTypes()));
    if (!db.hasTable(schema::kChildChecks))
        db.exec(schema::createChildChecks(db.columnTypes()));
    for (const QString &table : {schema::kCheckups, schema::kChildChecks}) {
        const QStringList present = db.columnsOf(table);
        for (const QString &column : schema::laterColumns(table, db.columnTypes())) {
            if (!present.contains(column.section(QLatin1Char(' '), 0, 0), Qt::CaseInsensitive))
                db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, column));
        }
    }
    if (!db.hasTable(schema::kFindingWords)) {
        db.exec(schema::createFindingWords(db.columnTypes()));
        insertFindingWords(db, defaultFindingWords());
    } else {
        upgradeFindingWords(db);
    }
    if (district) {
        applyDistrictRules(db, districtOffice(db));
        for (const Kindergarten &k : kindergartens(db, false)) {
            for (const QString &grant : districtGrantsTo(db, k.role))
                db.exec(grant);
        }
    }
    setMetaValue(db, metakey::kSchemaVersion, QString::number(schema::kVersion));
    transaction.commit();
}

} // namespace store
