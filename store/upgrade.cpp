#include "upgrade.h"

#include "database.h"
#include "error.h"
#include "findingwords.h"
#include "schema.h"
#include "reference.h"
#include "seed.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace store {

bool hasTable(Database &db, const QString &name)
{
    QSqlQuery query = db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    query.bindValue(0, name);
    db.exec(query);
    return query.next();
}

void requireColumns(Database &db, const QString &table, const QStringList &columns)
{
    QSqlQuery info = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    info.bindValue(0, table);
    db.exec(info);
    QStringList present;
    while (info.next())
        present << info.value(0).toString();
    if (present.isEmpty())
        throw Error(QStringLiteral("数据库 %1 缺少表 %2（文件被改动过或已损坏）").arg(db.path(), table));
    for (const QString &column : columns) {
        if (!present.contains(column, Qt::CaseInsensitive))
            throw Error(QStringLiteral("数据库 %1 的表 %2 缺少列 %3（文件被改动过或已损坏）").arg(db.path(), table, column));
    }
}

bool usableTable(Database &db, const QString &table, int sinceVersion, const QStringList &columns)
{
    if (!hasTable(db, table) && schemaVersion(db) < sinceVersion)
        return false;
    requireColumns(db, table, columns);
    return true;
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
    QSqlQuery query = db.prepare(QStringLiteral("SELECT CAST(value AS TEXT) FROM %1 WHERE key = 'schema_version'").arg(schema::kMeta));
    db.exec(query);
    if (!query.next())
        return 0;
    // Read as text: a whole number, whatever its size, and only one of it.
    const QString text = query.value(0).toString().trimmed();
    if (query.next())
        throw Error(QStringLiteral("数据库 %1 的表 %2 中有两行版本号，不知道哪一行对").arg(db.path(), schema::kMeta));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(text).hasMatch())
        throw Error(QStringLiteral("数据库 %1 的版本号“%2”不是整数").arg(db.path(), text));
    bool small = false;
    const int version = text.size() <= 9 ? text.toInt(&small) : 0;
    if (!small || version > schema::kVersion) {
        throw Error(QStringLiteral("数据库 %1 的版本是 %2，这个程序只认识到版本 %3：请用新版的 Tavrisk 打开它")
                        .arg(db.path(), text)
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
    if (!hasTable(db, schema::kChildChecks))
        db.exec(schema::createChildChecks());
    if (!hasTable(db, schema::kFindingWords)) {
        db.exec(schema::createFindingWords());
        insertFindingWords(db, defaultFindingWords());
    }
    setVersion(db, schema::kVersion);
    transaction.commit();
}

} // namespace store
