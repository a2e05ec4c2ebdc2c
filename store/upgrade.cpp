#include "upgrade.h"

#include "database.h"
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
    }
    if (!db.hasTable(schema::kCheckups))
        db.exec(schema::createCheckups(db.columnTypes()));
    if (!db.hasTable(schema::kChildChecks))
        db.exec(schema::createChildChecks(db.columnTypes()));
    if (!db.hasTable(schema::kFindingWords)) {
        db.exec(schema::createFindingWords(db.columnTypes()));
        insertFindingWords(db, defaultFindingWords());
    }
    setMetaValue(db, metakey::kSchemaVersion, QString::number(schema::kVersion));
    transaction.commit();
}

} // namespace store
