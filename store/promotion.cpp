#include "promotion.h"

#include "database.h"
#include "error.h"
#include "schema.h"
#include "upgrade.h"

#include <QDate>
#include <QHash>

#include <algorithm>

namespace store {

namespace {

namespace s = schema;

const QString kLastPromotion = QStringLiteral("last_promotion");

// The text of a class name as a user could have typed it into a class
// cell: one line, no control characters, no spaces around it.
void checkNewClassName(const QString &from, const QString &to)
{
    const bool control = std::any_of(to.begin(), to.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator
               || c == QChar::ParagraphSeparator;
    });
    if (to.trimmed().isEmpty())
        throw Error(QStringLiteral("升班对照中“%1”没有新班级").arg(from));
    if (control || to.trimmed() != to)
        throw Error(QStringLiteral("升班对照中“%1”的新班级“%2”不是班级名：班级名是一行字，前后没有空格，不含换行等控制字符")
                        .arg(from, to.simplified()));
}

QDate today()
{
    return QDate::currentDate();
}

// The lines that change a class, each class once.
QList<ClassMove> moving(const QList<ClassMove> &mapping)
{
    QList<ClassMove> lines;
    QStringList seen;
    for (const ClassMove &m : mapping) {
        if (seen.contains(m.from))
            throw Error(QStringLiteral("升班对照中“%1”出现了两次").arg(m.from));
        seen << m.from;
        if (m.from != m.to) {
            checkNewClassName(m.from, m.to);
            lines << m;
        }
    }
    return lines;
}

} // namespace

QString graduatedClass()
{
    return QStringLiteral("已毕业");
}

QList<ClassMove> defaultPromotion()
{
    const QStringList &c = s::classNames(); // 托班, 小一班 … 大三班
    QList<ClassMove> mapping;
    for (int i = 1; i < c.size(); ++i)
        mapping << ClassMove{c.at(i), i + 3 < c.size() ? c.at(i + 3) : graduatedClass(), 0};
    return mapping;
}

QList<ClassMove> withChanges(QList<ClassMove> mapping, const QList<ClassMove> &changes)
{
    QStringList seen;
    for (const ClassMove &change : changes) {
        if (seen.contains(change.from))
            throw Error(QStringLiteral("升班对照中“%1”出现了两次").arg(change.from));
        seen << change.from;
        if (change.from != change.to)
            checkNewClassName(change.from, change.to);
        const auto it = std::find_if(mapping.begin(), mapping.end(), [&](const ClassMove &m) { return m.from == change.from; });
        if (it == mapping.end())
            mapping << change;
        else
            it->to = change.to;
    }
    return mapping;
}

QList<ClassMove> promotionPlan(Database &db, const QList<ClassMove> &mapping)
{
    requireColumns(db, s::kChildren, {s::kId, s::kClass, s::kWeight, s::kHeight});
    // One pass over the children for every class at once.
    QSqlQuery count = db.prepare(QStringLiteral("SELECT %2, count(*) FROM %1 GROUP BY %2").arg(s::quoted(s::kChildren), s::quoted(s::kClass)));
    db.exec(count);
    QHash<QString, int> children;
    while (count.next())
        children.insert(count.value(0).toString(), count.value(1).toInt());
    QList<ClassMove> plan = mapping;
    for (ClassMove &m : plan)
        m.children = children.value(m.from);
    return plan;
}

int schoolYear(const QDate &date)
{
    // Classes move up in the summer before or the autumn after 1 September.
    return date.month() >= 6 ? date.year() : date.year() - 1;
}

QString schoolYearText(int year)
{
    return QStringLiteral("%1—%2学年").arg(year).arg(year + 1);
}

QDate lastPromotion(Database &db)
{
    if (!hasTable(db, s::kMeta))
        return {};
    QSqlQuery q = db.prepare(QStringLiteral("SELECT value FROM %1 WHERE key = ?").arg(s::kMeta));
    q.bindValue(0, kLastPromotion);
    db.exec(q);
    return q.next() ? QDate::fromString(q.value(0).toString(), Qt::ISODate) : QDate();
}

QString promotedThisYear(Database &db)
{
    const QDate last = lastPromotion(db);
    if (!last.isValid() || schoolYear(last) != schoolYear(today()))
        return {};
    return QStringLiteral("%1已于 %2 升过班").arg(schoolYearText(schoolYear(last)), last.toString(Qt::ISODate));
}

QList<ClassMove> classesNotMoved(Database &db, const QList<ClassMove> &mapping)
{
    // 托班 stays by design; 已毕业 is where children end.
    QStringList named = s::classNames();
    named << graduatedClass();
    for (const ClassMove &m : mapping)
        named << m.from;
    QList<ClassMove> staying;
    QSqlQuery count = db.prepare(QStringLiteral("SELECT ifnull(%2, ''), count(*) FROM %1 GROUP BY 1 ORDER BY 1").arg(s::quoted(s::kChildren), s::quoted(s::kClass)));
    db.exec(count);
    while (count.next()) {
        const QString name = count.value(0).toString();
        if (!named.contains(name))
            staying << ClassMove{name, name, count.value(1).toInt()};
    }
    return staying;
}

int promote(Database &db, const QList<ClassMove> &mapping, Repeat repeat)
{
    const QList<ClassMove> lines = moving(mapping);
    if (lines.isEmpty())
        return 0;
    requireColumns(db, s::kChildren, {s::kClass});
    // One statement: every child moves by its class before the move.
    QStringList cases, classes;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        cases << QStringLiteral("WHEN ? THEN ?");
        classes << QStringLiteral("?");
    }
    QSqlQuery update = db.prepare(QStringLiteral("UPDATE %1 SET %2 = CASE %2 %3 END WHERE %2 IN (%4)")
                                      .arg(s::quoted(s::kChildren), s::quoted(s::kClass), cases.join(QLatin1Char(' ')),
                                           classes.join(QLatin1Char(','))));
    int at = 0;
    for (const ClassMove &m : lines) {
        update.bindValue(at++, m.from);
        update.bindValue(at++, m.to);
    }
    for (const ClassMove &m : lines)
        update.bindValue(at++, m.from);
    // Under the write lock: of two promotions at once, the second finds the first's date.
    Transaction transaction(db);
    if (const QString done = promotedThisYear(db); !done.isEmpty() && repeat == Repeat::Refuse)
        throw Error(QStringLiteral("%1，一学年只升一次班；没有改动任何儿童的班级").arg(done));
    db.exec(update);
    const int moved = update.numRowsAffected();
    QSqlQuery mark = db.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES (?, ?)").arg(s::kMeta));
    mark.bindValue(0, kLastPromotion);
    mark.bindValue(1, today().toString(Qt::ISODate));
    db.exec(mark);
    transaction.commit();
    return moved;
}

int childrenNotArchived(Database &db)
{
    const QString measured = QStringLiteral("(%1 IS NOT NULL OR %2 IS NOT NULL)").arg(s::quoted(s::kWeight), s::quoted(s::kHeight));
    QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(s::quoted(s::kChildren), measured);
    if (usableTable(db, s::kCheckups, 3, {QStringLiteral("child_id"), QStringLiteral("weight"), QStringLiteral("height")})) {
        sql += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 c WHERE c.child_id = %2.%3 AND c.weight IS %2.%4 AND c.height IS %2.%5)")
                   .arg(s::kCheckups, s::quoted(s::kChildren), s::quoted(s::kId), s::quoted(s::kWeight), s::quoted(s::kHeight));
    }
    QSqlQuery q = db.prepare(sql);
    db.exec(q);
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace store
