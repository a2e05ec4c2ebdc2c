/*
 * Makes new databases, either as a file or as tables in a server's database. Both ways share
 * makeTables for the tables and standard rows, then add norms and demo children on request. A file
 * is built through NewDatabase under a temporary path and appears at its target with publish(); on
 * a server one transaction plays that part, and existing program tables are refused first.
 */
#include "newdatabase.h"

#include "district.h"

#include "demochildren.h"
#include "findingwords.h"
#include "growthlines.h"
#include "meta.h"
#include "normsets.h"
#include "store/base/error.h"
#include "store/base/location.h"
#include "store/base/schema.h"
#include "thresholds.h"


namespace store {

namespace {

// The program's tables and what every new database holds, within the
// caller's transaction.
void makeTables(Database &db)
{
    for (const QString &statement : schema::createStatements(db.columnTypes()))
        db.exec(statement);
    insertGrowthLines(db);
    insertThresholds(db, defaultThresholds());
    insertFindingWords(db, defaultFindingWords());
    setMetaValue(db, metakey::kSchemaVersion, QString::number(schema::kVersion));
}

// Refuses an empty name as well; initServerDatabase, called directly, takes an empty one to mean
// no norms.
void checkNormSet(const QString &normSet)
{
    if (!normSetNames().contains(normSet))
        throw Error(QStringLiteral("没有这套标准：%1（可选：%2）").arg(normSet, normSetNames().join(QStringLiteral("、"))));
}

} // namespace

void initServerDatabase(const QString &location, const QString &normSet, bool demo, const QString &officeRole)
{
    Database db(location, Database::Mode::Create);
    QStringList present;
    for (const QString &table : schema::programTables()) {
        if (db.hasTable(table))
            present << table;
    }
    if (!present.isEmpty())
        throw Error(QStringLiteral("数据库 %1 中已经有表 %2，没有改动它").arg(db.place(), present.join(QStringLiteral("、"))));
    Transaction transaction(db);
    makeTables(db);
    if (!normSet.isEmpty())
        insertNorms(db, normSet);
    if (demo)
        insertDemoChildren(db, normSet);
    // Comes last, when the tables and their rows are in place, and still inside the transaction.
    if (!officeRole.isEmpty())
        makeDistrict(db, officeRole);
    transaction.commit();
}

NewDatabase::NewDatabase(const QString &path, Contents contents) : m_file(checkNewPath(path))
{
    m_db = std::make_unique<Database>(m_file.path(), Database::Mode::Create);
    if (contents == Contents::Nothing)
        return;
    // Committed here, so the caller gets the tables ready made and can open a transaction of its
    // own on db().
    Transaction transaction(*m_db);
    makeTables(*m_db);
    transaction.commit();
}

NewDatabase::~NewDatabase()
{
    // Closes the database before m_file is destroyed, so the temporary file is no longer held open
    // by then.
    m_db.reset();
}

void NewDatabase::publish()
{
    // Commits what the caller left open, then closes the database before the file is moved.
    // Afterwards db() has nothing to refer to, so publish() must be the last call.
    if (m_db->inTransaction())
        m_db->commit();
    m_db.reset();
    m_file.putInPlace(false);
}

void createDatabase(const QString &path, const QString &normSet, bool demo)
{
    // Checked before a file is made or a server reached, so a mistyped name leaves no trace.
    checkNormSet(normSet);
    if (isServerLocation(path)) {
        initServerDatabase(path, normSet, demo);
        return;
    }
    NewDatabase target(path);
    Transaction transaction(target.db());
    insertNorms(target.db(), normSet);
    if (demo)
        insertDemoChildren(target.db(), normSet);
    transaction.commit();
    target.publish();
}

} // namespace store
