/*
 * Inserts invented children for a demonstration. The norm rows of the chosen set are loaded into
 * four lookups by age, then one prepared insert is bound and run for each child. A single
 * generator with a fixed seed supplies all the draws, so adding, dropping or moving one changes
 * every child after it. No transaction is opened here.
 */
#include "demochildren.h"

#include "database.h"
#include "normsets.h"
#include "store/base/schema.h"

#include <QDate>
#include <QRandomGenerator>

#include <cmath>
#include <numbers>

namespace store {

void insertDemoChildren(Database &db, const QString &normSet)
{
    static const QStringList surnames = QStringLiteral("王 李 张 刘 陈 杨 赵 黄 周 吴 徐 孙 马 朱 胡 郭 何 林 高 罗")
                                            .split(QLatin1Char(' '));
    static const QStringList givenNames =
        QStringLiteral("子涵 浩然 欣怡 梓萱 一鸣 雨桐 思远 佳琪 俊熙 诗涵 宇轩 可馨 子墨 若曦 天佑 语嫣 明哲 梦瑶 "
                       "博文 晨曦 嘉怡 皓轩 雅琪 睿泽")
            .split(QLatin1Char(' '));

    // Filled in the order of schema::normTables(); the code below reads 0 and 1 as boys' height
    // and weight, 2 and 3 as girls'.
    QHash<QString, NormRow> norms[4];
    for (int t = 0; t < 4; ++t) {
        for (const NormRow &row : bundledNorms(normSet, schema::normTables().at(t)))
            norms[t].insert(row.key, row);
    }
    const auto normal = [](QRandomGenerator &random) {
        // Box-Muller, kept within two and a half SD so the demo looks ordinary.
        const double u = std::max(random.generateDouble(), 1e-12), v = random.generateDouble();
        // u is held at 1e-12 or more because log(0) is minus infinity.
        return std::clamp(std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v), -2.5, 2.5);
    };

    QStringList columns;
    for (const QString &c : schema::childColumns())
        columns << schema::quoted(c);
    // The eleven placeholders take the values below by position, so those must follow the order of
    // schema::childColumns().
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
            // Class index 5 gives level 1, so 30 + 14 + 0..19: an age of 44 to 63 months. 44
            // months is looked up as 3 years 8 months.
            const int months = 30 + level * 14 + int(random.bounded(20));
            const QDate birth = today.addMonths(-months);
            const QString key = schema::ageKey(months / 12, months % 12);
            const NormRow weight = norms[boy ? 1 : 3].value(key);
            const NormRow height = norms[boy ? 0 : 2].value(key);
            // Multiplying by ten around round() keeps one decimal.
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

} // namespace store
