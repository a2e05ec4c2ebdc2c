#pragma once

#include "childchecks.h"
#include "database.h"

#include <QDate>
#include <QHash>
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
    ChildCheck check; // teeth, hearing and the day each measure was taken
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

// Where a check-up round begins: after the latest check-up kept before its
// cut-off (in a district seen whole, each kindergarten's own), or on a day
// the user gives; and which groups of measures the round took of anyone.
class Rounds
{
public:
    // since: the round's first day as the user gives it; null for after the
    // latest kept check-up.
    Rounds(Database &db, const QString &cutoffDate, const QDate &since = {});
    // The first day of the round of a child of that kindergarten (its number
    // as text, as a district's view holds it; empty elsewhere). Null: every
    // day is the round's (no check-up kept before).
    QDate firstDay(const QString &kindergarten = QString()) const;
    // Whether the round took the group of anyone of that kindergarten.
    bool took(MeasureGroup group, const QString &kindergarten = QString()) const;

private:
    struct Round
    {
        QDate first;
        std::array<bool, kMeasureGroupCount> took{};
    };
    const Round &roundOf(const QString &kindergarten) const;
    QHash<QString, Round> m_rounds; // by kindergarten; "" without one
    Round m_default; // a kindergarten that kept and took nothing
};

// Of each child, the latest weight and the latest height kept before a date
// (each from the latest check-up that took it), with the day it was taken,
// the latest weight kept two months or more before the date, and the latest
// height kept six months or more before it; read in one pass over the kept
// check-ups (a few dozen bytes per child kept); of the children of a span
// (every child by default).
class LatestCheckups
{
public:
    struct Kept
    {
        double value = 0;
        QDate day; // when it was taken (the check-up's date where not kept)
    };
    struct Measures
    {
        std::optional<Kept> weight, height;
        std::optional<Kept> earlierWeight, earlierHeight;
    };
    // Reads them for spans of children: the statement is worked out once
    // (the columns the file has, whose rows the one logged in sees), then
    // run for each span.
    class Reader
    {
    public:
        Reader(Database &db, const QString &beforeDate);
        LatestCheckups read(const ChildSpan &span = {}) const;

    private:
        Database &m_db;
        QString m_beforeDate;
        QString m_select; // empty: nothing to read
        QDate m_twoMonthsBefore, m_sixMonthsBefore;
    };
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
