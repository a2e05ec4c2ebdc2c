#include "schemacheck.h"

#include "database.h"
#include "meta.h"
#include "store/base/error.h"
#include "store/base/schema.h"

#include <QRegularExpression>

namespace store {

void requireColumns(Database &db, const QString &table, const QStringList &columns)
{
    const QStringList present = db.columnsOf(table);
    if (present.isEmpty())
        throw Error(QStringLiteral("数据库 %1 缺少表 %2（文件被改动过或已损坏）").arg(db.place(), table));
    for (const QString &column : columns) {
        if (!present.contains(column, Qt::CaseInsensitive))
            throw Error(QStringLiteral("数据库 %1 的表 %2 缺少列 %3（文件被改动过或已损坏）").arg(db.place(), table, column));
    }
}

bool usableTable(Database &db, const QString &table, int sinceVersion, const QStringList &columns)
{
    if (!db.hasTable(table) && schemaVersion(db) < sinceVersion)
        return false;
    requireColumns(db, table, columns);
    return true;
}

QString columnsOrNull(Database &db, const QString &table, const QStringList &columns)
{
    const QStringList present = db.columnsOf(table);
    QStringList read;
    for (const QString &column : columns)
        read << (present.contains(column, Qt::CaseInsensitive) ? column : QStringLiteral("NULL"));
    return read.join(QStringLiteral(", "));
}

int schemaVersion(Database &db)
{
    if (!db.hasTable(schema::kMeta))
        return 0;
    QSqlQuery query = db.prepare(QStringLiteral("SELECT CAST(value AS TEXT) FROM %1 WHERE key = 'schema_version'").arg(schema::kMeta)
                                 + settingRowOf(db, metakey::kSchemaVersion));
    db.exec(query);
    if (!query.next())
        return 0;
    // Read as text: a whole number, whatever its size, and only one of it.
    const QString text = query.value(0).toString().trimmed();
    if (query.next())
        throw Error(QStringLiteral("数据库 %1 的表 %2 中有两行版本号，不知道哪一行对").arg(db.place(), schema::kMeta));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(text).hasMatch())
        throw Error(QStringLiteral("数据库 %1 的版本号“%2”不是整数").arg(db.place(), text));
    bool small = false;
    const int version = text.size() <= 9 ? text.toInt(&small) : 0;
    if (!small || version > schema::kVersion) {
        throw Error(QStringLiteral("数据库 %1 的版本是 %2，这个程序只认识到版本 %3：请用新版的 Tavrisk 打开它")
                        .arg(db.place(), text, QString::number(schema::kVersion)));
    }
    return version;
}

} // namespace store
