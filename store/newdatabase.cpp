#include "newdatabase.h"

#include "error.h"
#include "files.h"
#include "findingwords.h"
#include "reference.h"
#include "schema.h"
#include "seed.h"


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
    QSqlQuery meta = m_db->prepare(QStringLiteral("INSERT INTO %1 (key, value) VALUES ('schema_version', ?)").arg(schema::kMeta));
    meta.bindValue(0, QString::number(schema::kVersion));
    m_db->exec(meta);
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

} // namespace store
