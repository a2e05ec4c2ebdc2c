#include "newdatabase.h"

#include "error.h"
#include "files.h"
#include "schema.h"

#include <QDir>
#include <QFileInfo>

namespace store {

void checkNewPath(const QString &path)
{
    if (QFileInfo::exists(path))
        throw Error(QStringLiteral("文件已存在，不会覆盖：%1").arg(QDir::toNativeSeparators(path)));
}

NewDatabase::NewDatabase(const QString &path)
    : m_path(path), m_file(QFileInfo(path).absoluteDir().filePath(partTemplate(path)))
{
    checkNewPath(path);
    removeStaleParts(path);
    if (!QFileInfo(path).absoluteDir().exists())
        throw Error(QStringLiteral("文件夹不存在：%1").arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
    if (!m_file.open())
        throw Error(QStringLiteral("不能在 %1 中新建文件：%2")
                        .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()), m_file.errorString()));
    m_file.close();
    m_db = std::make_unique<Database>(m_file.fileName(), Database::Mode::Create);
    Transaction transaction(*m_db);
    for (const QString &statement : schema::createStatements())
        m_db->exec(statement);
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
    moveIntoPlace(m_file.fileName(), m_path, false);
    m_file.setAutoRemove(false);
}

} // namespace store
