/*
 * Gives access to the growth norms bundled with the program and records which set a database uses.
 * bundledNorms turns one CSV file into rows, and insertNorms runs it for each norm table and then
 * writes the set's name into meta, where normSetOf finds it again. Names are checked against
 * normSetNames, whose entries are also the folder names of the files.
 */
#include "normsets.h"

#include "database.h"
#include "meta.h"
#include "store/base/error.h"
#include "store/base/schema.h"

#include <QFile>
#include <QLocale>

namespace store {

QString bundledFile(const QString &name)
{
    // The path starting with a colon is Qt's resource system: the data sits inside the program,
    // not on disk.
    QFile file(QStringLiteral(":/norms/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("缺少内置的标准数据：%1").arg(name));
    return QString::fromUtf8(file.readAll());
}

void insertNorms(Database &db, const QString &set)
{
    // Opens no transaction, so the caller should hold one: an error in a later file would
    // otherwise leave the earlier tables filled and the set's name unrecorded.
    for (const QString &table : schema::normTables()) {
        QSqlQuery insert = db.prepare(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?)")
                                          .arg(schema::quoted(table), schema::quoted(schema::kAgeKey),
                                               schema::quoted(schema::kMean), schema::quoted(schema::kSd)));
        for (const NormRow &row : bundledNorms(set, table)) {
            insert.bindValue(0, row.key);
            insert.bindValue(1, row.mean);
            insert.bindValue(2, row.sd);
            db.exec(insert);
        }
    }
    setMetaValue(db, metakey::kNormSet, set);
}

QString normSetDescription(const QString &set)
{
    if (set == QLatin1String("ws423-2022"))
        return QStringLiteral("ws423-2022：WS/T 423—2022《7岁以下儿童生长标准》（2023 年 3 月 1 日起施行）");
    if (set == QLatin1String("cn2009"))
        return QStringLiteral("cn2009：中国 7 岁以下儿童生长参照标准（2009 年）");
    if (set == QLatin1String("who2006-2007"))
        return QStringLiteral("who2006-2007：世界卫生组织儿童生长标准（2006 年）及参考值（2007 年）");
    if (set.isEmpty())
        return QStringLiteral("未记录（数据库来自旧版程序，或由更早的版本建立）");
    // A name this program does not know is shown as it was recorded.
    return set;
}

QString normSetOf(Database &db)
{
    try {
        QSqlQuery query = db.prepare(QStringLiteral("SELECT value FROM %1 WHERE key = 'norms'").arg(schema::kMeta));
        db.exec(query);
        return query.next() ? query.value(0).toString() : QString();
    } catch (const Error &) {
        return QString(); // a file without the table: not recorded
    }
}

const QStringList &normSetNames()
{
    static const QStringList names{QStringLiteral("ws423-2022"), QStringLiteral("cn2009"), QStringLiteral("who2006-2007")};
    return names;
}

QList<NormRow> bundledNorms(const QString &set, const QString &table)
{
    if (!normSetNames().contains(set))
        throw Error(QStringLiteral("没有这套标准：%1（可选：%2）").arg(set, normSetNames().join(QStringLiteral("、"))));
    // Set cn2009 and table bg give cn2009/bg.csv, which bundledFile looks up under :/norms/.
    const QString name = set + QLatin1Char('/') + table + QStringLiteral(".csv");
    // Skipping empty parts drops the one after the last line break, which would otherwise count as
    // a faulty row.
    const QStringList lines = bundledFile(name).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QList<NormRow> rows;
    // The files are ours: a header "岁月,X,SD", then key,mean,sd without quoting.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char(','));
        bool meanOk = false, sdOk = false;
        NormRow row;
        // With any other number of cells both flags stay false, so a malformed line ends in the
        // same error as an unreadable number.
        if (cells.size() == 3) {
            row.key = cells.at(0);
            // The C locale reads a decimal point whatever the user's system is set to.
            row.mean = QLocale::c().toDouble(cells.at(1), &meanOk);
            row.sd = QLocale::c().toDouble(cells.at(2), &sdOk);
        }
        if (!meanOk || !sdOk)
            throw Error(QStringLiteral("内置标准数据 %1 第 %2 行有误").arg(name).arg(i + 1));
        rows << row;
    }
    return rows;
}

} // namespace store
