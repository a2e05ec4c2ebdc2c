#include "seed.h"

#include "error.h"
#include "newdatabase.h"
#include "schema.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>

#include <cmath>
#include <numbers>

namespace store {

namespace {

QString resource(const QString &name)
{
    QFile file(QStringLiteral(":/norms/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("缺少内置的标准数据：%1").arg(name));
    return QString::fromUtf8(file.readAll());
}

void insertNorms(Database &db, const QString &set)
{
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
    QSqlQuery meta = db.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES ('norms', ?)").arg(schema::kMeta));
    meta.bindValue(0, set);
    db.exec(meta);
}

} // namespace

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

QString growthLinesStandard()
{
    return QStringLiteral("WS/T 423—2022《7岁以下儿童生长标准》");
}

QList<GrowthLineRow> bundledGrowthLines()
{
    struct Source
    {
        QString measure;
        QString file; // under :/norms/ws423-2022/, with %1 for boys or girls
    };
    const Source sources[] = {
        {schema::kWeightForAge, QStringLiteral("lines/%1_weight_for_age.csv")},
        {schema::kHeightForAge, QStringLiteral("lines/%1_height_for_age.csv")},
        {schema::kBmiForAge, QStringLiteral("lines/%1_bmi_for_age.csv")},
        {schema::kWeightForLength, QStringLiteral("published/%1_weight_for_length.csv")},
        {schema::kWeightForHeight, QStringLiteral("published/%1_weight_for_height.csv")},
    };
    QList<GrowthLineRow> rows;
    for (const Source &source : sources) {
        for (const auto &[sex, file] : {std::pair{schema::kBoy, QStringLiteral("boys")}, std::pair{schema::kGirl, QStringLiteral("girls")}}) {
            const QString name = QStringLiteral("ws423-2022/") + source.file.arg(file);
            const QStringList lines = resource(name).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Ours: a header, then the key and seven numbers, without quoting.
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QStringList cells = lines.at(i).split(QLatin1Char(','));
                if (cells.size() != 8)
                    throw Error(QStringLiteral("内置标准数据 %1 第 %2 行有误").arg(name).arg(i + 1));
                GrowthLineRow row{source.measure, sex, 0, {}};
                for (int c = 0; c < 8; ++c) {
                    bool ok = false;
                    (c == 0 ? row.key : row.lines[size_t(c - 1)]) = QLocale::c().toDouble(cells.at(c), &ok);
                    if (!ok)
                        throw Error(QStringLiteral("内置标准数据 %1 第 %2 行有误").arg(name).arg(i + 1));
                }
                rows << row;
            }
        }
    }
    return rows;
}

void insertGrowthLines(Database &db)
{
    QSqlQuery insert = db.prepare(QStringLiteral("INSERT INTO %1 (measure, sex, key, minus3, minus2, minus1, median, plus1, plus2, plus3) "
                                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                      .arg(schema::kGrowthLines));
    for (const GrowthLineRow &row : bundledGrowthLines()) {
        insert.bindValue(0, row.measure);
        insert.bindValue(1, row.sex);
        insert.bindValue(2, row.key);
        for (int c = 0; c < 7; ++c)
            insert.bindValue(3 + c, row.lines[size_t(c)]);
        db.exec(insert);
    }
    QSqlQuery meta = db.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES ('lines_standard', ?)").arg(schema::kMeta));
    meta.bindValue(0, growthLinesStandard());
    db.exec(meta);
}

QList<NormRow> bundledNorms(const QString &set, const QString &table)
{
    if (!normSetNames().contains(set))
        throw Error(QStringLiteral("没有这套标准：%1（可选：%2）").arg(set, normSetNames().join(QStringLiteral("、"))));
    const QString name = set + QLatin1Char('/') + table + QStringLiteral(".csv");
    const QStringList lines = resource(name).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QList<NormRow> rows;
    // The files are ours: a header "岁月,X,SD", then key,mean,sd without quoting.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char(','));
        bool meanOk = false, sdOk = false;
        NormRow row;
        if (cells.size() == 3) {
            row.key = cells.at(0);
            row.mean = QLocale::c().toDouble(cells.at(1), &meanOk);
            row.sd = QLocale::c().toDouble(cells.at(2), &sdOk);
        }
        if (!meanOk || !sdOk)
            throw Error(QStringLiteral("内置标准数据 %1 第 %2 行有误").arg(name).arg(i + 1));
        rows << row;
    }
    return rows;
}

void insertDemoChildren(Database &db, const QString &normSet)
{
    static const QStringList surnames = QStringLiteral("王 李 张 刘 陈 杨 赵 黄 周 吴 徐 孙 马 朱 胡 郭 何 林 高 罗")
                                            .split(QLatin1Char(' '));
    static const QStringList givenNames =
        QStringLiteral("子涵 浩然 欣怡 梓萱 一鸣 雨桐 思远 佳琪 俊熙 诗涵 宇轩 可馨 子墨 若曦 天佑 语嫣 明哲 梦瑶 "
                       "博文 晨曦 嘉怡 皓轩 雅琪 睿泽")
            .split(QLatin1Char(' '));

    QHash<QString, NormRow> norms[4];
    for (int t = 0; t < 4; ++t) {
        for (const NormRow &row : bundledNorms(normSet, schema::normTables().at(t)))
            norms[t].insert(row.key, row);
    }
    const auto normal = [](QRandomGenerator &random) {
        // Box-Muller, kept within two and a half SD so the demo looks ordinary.
        const double u = std::max(random.generateDouble(), 1e-12), v = random.generateDouble();
        return std::clamp(std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v), -2.5, 2.5);
    };

    QStringList columns;
    for (const QString &c : schema::childColumns())
        columns << schema::quoted(c);
    QSqlQuery insert = db.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (?,?,?,?,?,?,?,?,?,?,?)")
                                      .arg(schema::quoted(schema::kChildren), columns.join(QLatin1Char(','))));
    QRandomGenerator random(20070401);
    const QDate today = QDate::currentDate();
    const QStringList &classes = schema::classNames();
    // Every class but the nursery class, four children each.
    for (int c = 1; c < classes.size(); ++c) {
        const int level = (c - 1) / 3; // 0 小班, 1 中班, 2 大班
        for (int k = 0; k < 4; ++k) {
            const bool boy = random.bounded(2) == 0;
            const int months = 30 + level * 14 + int(random.bounded(20));
            const QDate birth = today.addMonths(-months);
            const QString key = schema::ageKey(months / 12, months % 12);
            const NormRow weight = norms[boy ? 1 : 3].value(key);
            const NormRow height = norms[boy ? 0 : 2].value(key);
            const double kg = std::round((weight.mean + normal(random) * weight.sd) * 10) / 10;
            const double cm = std::round((height.mean + normal(random) * height.sd) * 10) / 10;
            const QVariantList values{
                classes.at(c),
                surnames.at(int(random.bounded(surnames.size()))) + givenNames.at(int(random.bounded(givenNames.size()))),
                boy ? schema::kBoy : schema::kGirl,
                QStringLiteral("%1-%2").arg(birth.year()).arg(birth.month()),
                QString::number(4.8 + random.bounded(4) / 10.0, 'f', 1),
                QString::number(4.8 + random.bounded(4) / 10.0, 'f', 1),
                kg,
                cm,
                QString::number(110 + random.bounded(26)),
                QVariant(),
                QVariant()};
            for (int i = 0; i < values.size(); ++i)
                insert.bindValue(i, values.at(i));
            db.exec(insert);
        }
    }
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
