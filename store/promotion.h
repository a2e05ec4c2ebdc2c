#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace store {

class Database;

// The new school year: every child of a class moves to the class the mapping
// gives it; classes the mapping does not name stay as they are.
struct ClassMove
{
    QString from;
    QString to;
    int children = 0; // in a plan: the children of from
};

// 小一班→中一班 … 中三班→大三班, 大一班/大二班/大三班→已毕业 (托班 stays).
QList<ClassMove> defaultPromotion();
QString graduatedClass();

// The mapping with given lines put in place of (or after) the lines of the
// same class. Throws on a class named twice among the given lines, and on a
// new class that is no class name (empty, several lines, control characters,
// spaces around it).
QList<ClassMove> withChanges(QList<ClassMove> mapping, const QList<ClassMove> &changes);

// The mapping's lines with the number of children each moves.
QList<ClassMove> promotionPlan(Database &db, const QList<ClassMove> &mapping);

// The classes that children are in and that neither the mapping nor the
// kindergarten's ten classes and 已毕业 name (大班, "大一班 ", 兴趣班 …), with
// their children, in name order; an empty class is "".
QList<ClassMove> classesNotMoved(Database &db, const QList<ClassMove> &mapping);

// A school year, by the year it starts in (2026 for 2026—2027): classes move
// up from June on.
int schoolYear(const QDate &date);
// The date of the last promotion; invalid where there has been none.
QDate lastPromotion(Database &db);
// Where the classes have been moved up in this school year already, that
// in the user's words ("2026—2027学年已于 2026-09-01 升过班"); else empty.
QString promotedThisYear(Database &db);

// Moves the children as the mapping says, all classes at once (a child moved
// from 小一班 to 中一班 is not moved on to 大一班), in one transaction, and
// keeps the date. A second promotion in the same school year is refused
// (also one that ran at the same time) unless repeat says otherwise.
// Each child's move is kept until the next promotion. Returns the children
// moved.
enum class Repeat { Refuse, Allow };
int promote(Database &db, const QList<ClassMove> &mapping, Repeat repeat = Repeat::Refuse);

// Takes back the last promotion exactly, in one transaction: every child it
// moved goes back to its class, and the date before it is the last again.
// Refused, changing nothing, where there is none to take back or a moved
// child's class has changed since. Returns the children moved back.
int undoPromotion(Database &db);

// The children with a weight or height that no kept check-up holds: the
// check-up they had has not been kept.
int childrenNotArchived(Database &db);

// What moving up with a mapping would do, read at once for the front end to
// show before it asks: the plan, the classes that stay, a promotion of this
// school year already (promotedThisYear) and the children whose check-up
// has not been kept.
struct PromotionPreview
{
    QList<ClassMove> plan;
    QList<ClassMove> staying;
    QString doneThisYear;
    int notArchived = 0;
};
PromotionPreview previewPromotion(Database &db, const QList<ClassMove> &mapping);

} // namespace store
