#include "newdatabase.h"

#include "demochildren.h"
#include "findingwords.h"
#include "growthlines.h"
#include "meta.h"
#include "normsets.h"
#include "store/base/error.h"
#include "store/base/schema.h"
#include "thresholds.h"


namespace store {

NewDatabase::NewDatabase(const QString &path) : m_file(checkNewPath(path))
{
    m_db = std::make_unique<Database>(m_file.path(), Database::Mode::Create);
    Transaction transaction(*m_db);
    for (const QString &statement : schema::createStatements())
        m_db->exec(statement);
    insertGrowthLines(*m_db);
    insertThresholds(*m_db, defaultThresholds());
    insertFindingWords(*m_db, defaultFindingWords());
    setMetaValue(*m_db, metakey::kSchemaVersion, QString::number(schema::kVersion));
    transaction.commit();
}

NewDatabase::~NewDatabase()
{
    m_db.reset();
}

void NewDatabase::publish()
{
    if (m_db->inTransaction())
        m_db->commit();
    m_db.reset();
    m_file.putInPlace(false);
}

void createDatabase(const QString &path, const QString &normSet, bool demo)
{
    if (!normSetNames().contains(normSet))
        throw Error(QStringLiteral("没有这套标准：%1（可选：%2）").arg(normSet, normSetNames().join(QStringLiteral("、"))));
    NewDatabase target(path);
    Transaction transaction(target.db());
    insertNorms(target.db(), normSet);
    if (demo)
        insertDemoChildren(target.db(), normSet);
    transaction.commit();
    target.publish();
}

} // namespace store
