#pragma once

#include "database.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <unordered_map>

namespace store {

// One kept check-up of a child.
struct Checkup
{
    qint64 childId = -1;
    QString date; // yyyy-MM-dd
    QString className, name, sex, birth;
    int months = -1; // -1: unknown
    QVariant weight, height, haemoglobin, visionLeft, visionRight, weightGrade, heightGrade;
    QString findings;
};

// Keeps check-ups in one transaction: a child's record of a date replaces the
// one kept before for that child and date. Nothing is kept unless commit is
// reached.
class CheckupArchive
{
public:
    explicit CheckupArchive(Database &db);
    void add(const Checkup &checkup);
    void commit();
    int added() const { return m_added; }

private:
    Database &m_db;
    Transaction m_transaction;
    QSqlQuery m_insert;
    int m_added = 0;
};

// The latest kept weight and height of each child before a date, and the
// weight kept last two months or more before it, read in one pass over the
// kept check-ups (a few dozen bytes per child kept).
class LatestCheckups
{
public:
    struct Measures
    {
        std::optional<double> weight, height;
        std::optional<double> earlierWeight;
    };
    LatestCheckups(Database &db, const QString &beforeDate);
    // None where the child has no check-up kept before the date.
    const Measures *of(qint64 childId) const;

private:
    std::unordered_map<qint64, Measures> m_latest;
};

// A child's kept check-ups, oldest first.
QList<Checkup> checkupsOf(Database &db, qint64 childId);
// A child's row of the children table by its 编号, column name to value;
// empty where there is no such child.
QVariantMap childById(Database &db, qint64 childId);

// The 编号 of the child of that name (trimmed); throws where nobody has it,
// or where more than one child does, naming each with its 编号 and class.
qint64 childIdByName(Database &db, const QString &name);

// Deletes a child's kept check-up of a date (yyyy-MM-dd); throws where
// there is none.
void deleteCheckup(Database &db, qint64 childId, const QString &date);

// How many check-ups are kept for a date.
int checkupsOn(Database &db, const QString &date);

} // namespace store
