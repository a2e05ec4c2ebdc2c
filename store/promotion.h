#pragma once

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
// same class. Throws on a class named twice among the given lines.
QList<ClassMove> withChanges(QList<ClassMove> mapping, const QList<ClassMove> &changes);

// The mapping's lines with the number of children each moves.
QList<ClassMove> promotionPlan(Database &db, const QList<ClassMove> &mapping);

// Moves the children as the mapping says, all classes at once (a child moved
// from 小一班 to 中一班 is not moved on to 大一班), in one transaction. Returns
// the children moved.
int promote(Database &db, const QList<ClassMove> &mapping);

// The children with a weight or height that no kept check-up holds: the
// check-up they had has not been kept.
int childrenNotArchived(Database &db);

} // namespace store
