/*
 * Moves children between classes by a mapping, keeps what each child's move was, and takes the
 * last promotion back from that. A mapping usually starts in defaultPromotion, is altered by
 * withChanges, and then goes to previewPromotion to see its effect or to promote to carry it out.
 * promote and undoPromotion share the kept moves and two stored dates, the last promotion's and
 * the one before it. Each makes its checks and writes inside one transaction, and a refusal throws
 * before the commit.
 */
#include "promotion.h"

#include "database.h"
#include "store/base/error.h"
#include "store/base/values.h"
#include "meta.h"
#include "store/base/schema.h"
#include "schemacheck.h"

#include <QDate>
#include <QHash>

#include <algorithm>

namespace store {

namespace {

namespace s = schema;

// Two dates make a history of one step: promote copies the last into the previous, and
// undoPromotion copies it back and empties the previous.
const QString kLastPromotion = QStringLiteral("last_promotion");
const QString kPreviousPromotion = QStringLiteral("previous_promotion");
// The last promotion's moves, child by child, to take it back exactly.
const QString &kMoves = schema::kPromotionMoves;

// The text of a class name as a user could have typed it into a class
// cell: one line, no control characters, no spaces around it.
void checkNewClassName(const QString &from, const QString &to)
{
    if (to.trimmed().isEmpty())
        throw Error(QStringLiteral("升班对照中“%1”没有新班级").arg(from));
    // The refused name goes into the message simplified, so that a line break in it does not split
    // the message.
    if (!isOneLineName(to))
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
        // Refused even where the line changes nothing: the CASE built in promote would take the
        // first WHEN for a class and silently pass over the second.
        if (seen.contains(m.from))
            throw Error(QStringLiteral("升班对照中“%1”出现了两次").arg(m.from));
        seen << m.from;
        // A line from a class to itself is dropped, or its children would be counted and kept as
        // moved. Its name is not checked, so a class with an odd name can stay as it is.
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
    // Starts at 1 to pass over 托班. Each grade has three classes, so the same class a grade up is
    // three places on: 小一班 at 1 goes to 中一班 at 4. 大一班 at 7 would need place 10, past the ten
    // names, and so graduates.
    for (int i = 1; i < c.size(); ++i)
        mapping << ClassMove{c.at(i), i + 3 < c.size() ? c.at(i + 3) : graduatedClass(), 0};
    return mapping;
}

QList<ClassMove> withChanges(QList<ClassMove> mapping, const QList<ClassMove> &changes)
{
    // Only the changes are checked against each other; a change for a class already in the mapping
    // is meant to replace that line.
    QStringList seen;
    for (const ClassMove &change : changes) {
        if (seen.contains(change.from))
            throw Error(QStringLiteral("升班对照中“%1”出现了两次").arg(change.from));
        seen << change.from;
        if (change.from != change.to)
            checkNewClassName(change.from, change.to);
        // A found line keeps its place and takes only the new target; a class the mapping lacks is
        // added at the end.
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
    // The count needs only the class. The id, weight and height are read by childrenNotArchived,
    // which previewPromotion calls after this.
    requireColumns(db, s::kChildren, {s::kId, s::kClass, s::kWeight, s::kHeight});
    // One pass over the children for every class at once.
    QSqlQuery count = db.prepare(QStringLiteral("SELECT %2, count(*) FROM %1 GROUP BY %2").arg(s::quoted(s::kChildren), s::quoted(s::kClass)));
    db.exec(count);
    QHash<QString, int> children;
    while (count.next())
        children.insert(count.value(0).toString(), count.value(1).toInt());
    QList<ClassMove> plan = mapping;
    // A class without children is not among the groups and gets 0.
    for (ClassMove &m : plan)
        m.children = children.value(m.from);
    return plan;
}

// The year turns on 1 June: 2026-06-01 and 2027-05-31 both give 2026, while 2026-05-31 gives 2025.
// A promotion in July and one in October thus fall in the same school year.
int schoolYear(const QDate &date)
{
    // Classes move up in the summer before or the autumn after 1 September.
    return date.month() >= 6 ? date.year() : date.year() - 1;
}

QString schoolYearText(int year)
{
    return QStringLiteral("%1—%2学年").arg(year).arg(year + 1);
}

// A text that is no ISO date, an empty one included, gives an invalid date, which the callers take
// as no promotion.
QDate lastPromotion(Database &db)
{
    return QDate::fromString(metaValue(db, kLastPromotion), Qt::ISODate);
}

QString promotedThisYear(Database &db)
{
    const QDate last = lastPromotion(db);
    // School years are compared, not calendar years: after a promotion on 2026-09-01, 2027-03-10
    // is still the same year and 2027-06-01 a new one.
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
    // GROUP BY 1 groups by the coalesced text, so children with NULL and with an empty class come
    // out as one line.
    QSqlQuery count = db.prepare(QStringLiteral("SELECT coalesce(%2, ''), count(*) FROM %1 GROUP BY 1").arg(s::quoted(s::kChildren), s::quoted(s::kClass)));
    db.exec(count);
    while (count.next()) {
        const QString name = count.value(0).toString();
        if (!named.contains(name))
            staying << ClassMove{name, name, count.value(1).toInt()};
    }
    // By the names' bytes, whatever order the engine's texts take.
    std::sort(staying.begin(), staying.end(), [](const ClassMove &a, const ClassMove &b) { return a.from.toUtf8() < b.from.toUtf8(); });
    return staying;
}

int promote(Database &db, const QList<ClassMove> &mapping, Repeat repeat)
{
    const QList<ClassMove> lines = moving(mapping);
    // Returns before anything is written: a mapping that moves nobody neither uses up the year's
    // promotion nor loses the moves kept for undoPromotion.
    if (lines.isEmpty())
        return 0;
    requireColumns(db, s::kChildren, {s::kClass});
    // One statement: every child moves by its class before the move.
    QStringList cases, classes;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        cases << QStringLiteral("WHEN ? THEN ?");
        classes << QStringLiteral("?");
    }
    // There is no ELSE, so a class not in the mapping would become NULL; every statement using
    // this must also carry the moved condition.
    const QString newClass = QStringLiteral("CASE %1 %2 END").arg(s::quoted(s::kClass), cases.join(QLatin1Char(' ')));
    const QString moved = QStringLiteral("%1 IN (%2)").arg(s::quoted(s::kClass), classes.join(QLatin1Char(',')));
    // Binds by position: first the WHEN/THEN pairs, then the classes of the IN list. Two lines
    // fill 0 to 3 and then 4 and 5, so newClass must stand before moved in each statement that
    // uses this.
    const auto bind = [&lines](QSqlQuery &query) {
        int at = 0;
        for (const ClassMove &m : lines) {
            query.bindValue(at++, m.from);
            query.bindValue(at++, m.to);
        }
        for (const ClassMove &m : lines)
            query.bindValue(at++, m.from);
    };
    // Under the write lock: of two promotions at once, the second finds the first's date.
    Transaction transaction(db);
    if (const QString done = promotedThisYear(db); !done.isEmpty() && repeat == Repeat::Refuse)
        throw Error(QStringLiteral("%1，一学年只升一次班；没有改动任何儿童的班级").arg(done));
    if (!db.hasTable(kMoves))
        db.exec(schema::createPromotionMoves(db.columnTypes()));
    db.exec(QStringLiteral("DELETE FROM %1").arg(kMoves));
    // Must run before the update, while the children table still holds the old classes that become
    // from_class.
    QSqlQuery keep = db.prepare(QStringLiteral("INSERT INTO %1 (child_id, from_class, to_class) SELECT %2, %3, %4 FROM %5 WHERE %6")
                                    .arg(kMoves, s::quoted(s::kId), s::quoted(s::kClass), newClass, s::quoted(s::kChildren), moved));
    bind(keep);
    db.exec(keep);
    QSqlQuery update = db.prepare(QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4").arg(s::quoted(s::kChildren), s::quoted(s::kClass), newClass, moved));
    bind(update);
    db.exec(update);
    const int count = update.numRowsAffected();
    // The old date has to be copied before the next line overwrites it.
    setMetaValue(db, kPreviousPromotion, metaValue(db, kLastPromotion));
    setMetaValue(db, kLastPromotion, today().toString(Qt::ISODate));
    transaction.commit();
    return count;
}

int undoPromotion(Database &db)
{
    Transaction transaction(db);
    const QDate last = lastPromotion(db);
    // Both a valid date and a kept move are needed. After an undo the restored date may be valid,
    // but the moves are gone, so a second undo is refused.
    bool anyMoves = false;
    if (last.isValid() && db.hasTable(kMoves)) {
        QSqlQuery any = db.prepare(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(kMoves));
        db.exec(any);
        anyMoves = any.next();
    }
    if (!anyMoves)
        throw Error(QStringLiteral("没有可以撤销的升班"));
    // Exactly back, or not at all: a class changed since would be lost.
    QSqlQuery changed = db.prepare(QStringLiteral("SELECT count(*), min(m.child_id) FROM %1 m JOIN %2 d ON d.%3 = m.child_id "
                                                  "WHERE d.%4 IS DISTINCT FROM m.to_class")
                                       .arg(kMoves, s::quoted(s::kChildren), s::quoted(s::kId), s::quoted(s::kClass)));
    db.exec(changed);
    // An aggregate without GROUP BY gives one row even when nothing matches, here with a count of
    // 0.
    changed.next();
    const int changedSince = changed.value(0).toInt();
    const qint64 example = changed.value(1).toLongLong();
    changed.finish();
    if (changedSince > 0)
        throw Error(QStringLiteral("%1 升班后有 %2 名儿童的班级又改过（如编号 %3），不能撤销这次升班；没有改动任何儿童的班级")
                        .arg(last.toString(Qt::ISODate))
                        .arg(changedSince)
                        .arg(example));
    // The WHERE keeps to the children with a kept move; without it the subquery would find nothing
    // for the others and set their class to NULL.
    QSqlQuery back = db.prepare(QStringLiteral("UPDATE %1 SET %2 = (SELECT from_class FROM %3 m WHERE m.child_id = %1.%4) "
                                               "WHERE %4 IN (SELECT child_id FROM %3)")
                                    .arg(s::quoted(s::kChildren), s::quoted(s::kClass), kMoves, s::quoted(s::kId)));
    db.exec(back);
    const int count = back.numRowsAffected();
    db.exec(QStringLiteral("DELETE FROM %1").arg(kMoves));
    // With 2025-09-01 before 2026-09-01, the last is 2025-09-01 again, and promote no longer
    // refuses this school year.
    setMetaValue(db, kLastPromotion, metaValue(db, kPreviousPromotion));
    setMetaValue(db, kPreviousPromotion, QString());
    transaction.commit();
    return count;
}

int childrenNotArchived(Database &db)
{
    const QString measured = QStringLiteral("(%1 IS NOT NULL OR %2 IS NOT NULL)").arg(s::quoted(s::kWeight), s::quoted(s::kHeight));
    QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(s::quoted(s::kChildren), measured);
    // Without a usable check-up table nothing can have been kept, so every child with a measure
    // counts.
    if (usableTable(db, s::kCheckups, 3, {QStringLiteral("child_id"), QStringLiteral("weight"), QStringLiteral("height")})) {
        // One check-up must match both measures. IS NOT DISTINCT FROM lets a missing height match
        // a missing height; with = a child with only a weight would never be found as kept.
        sql += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM %1 c WHERE c.child_id = %2.%3 AND c.weight IS NOT DISTINCT FROM %2.%4 AND c.height IS NOT DISTINCT FROM %2.%5)")
                   .arg(s::kCheckups, s::quoted(s::kChildren), s::quoted(s::kId), s::quoted(s::kWeight), s::quoted(s::kHeight));
    }
    QSqlQuery q = db.prepare(sql);
    db.exec(q);
    return q.next() ? q.value(0).toInt() : 0;
}

PromotionPreview previewPromotion(Database &db, const QList<ClassMove> &mapping)
{
    // Braces evaluate from left to right, so promotionPlan's column check comes before the other
    // queries.
    return {promotionPlan(db, mapping), classesNotMoved(db, mapping), promotedThisYear(db), childrenNotArchived(db)};
}

} // namespace store
