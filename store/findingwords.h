#pragma once

#include <QList>
#include <QString>

namespace store {

class Database;

// What the parents' notice says of a finding: what it means, in plain
// words, and what to do. Kept in a table the kindergarten can adjust.
struct FindingWords
{
    QString finding; // as the report names it: 低体重, 龋齿, 体重下降 …
    QString meaning;
    QString advice;
    friend bool operator==(const FindingWords &, const FindingWords &) = default;
};

// The words a notice closes with after the visits a child's findings call
// for, and those for a child with no finding.
inline const QString kReferralWords = QStringLiteral("复查");
inline const QString kNoFindingWords = QStringLiteral("未见异常");

// Where a finding's words say how long (体重不增: since the check-up it is
// measured against), the notice puts the real interval: "3 个月", "一年".
inline const QString kIntervalMark = QStringLiteral("{间隔}");

// The program's own words, one row per finding, then 复查 and 未见异常.
const QList<FindingWords> &defaultFindingWords();
// The database's words: the defaults where the table is not there (an older
// file opened for reading) and for a finding it has no row for.
QList<FindingWords> readFindingWords(Database &db);
// Replaces the table's rows in one transaction; a row without a finding or
// without words is refused.
void saveFindingWords(Database &db, const QList<FindingWords> &words);
// The words of a database made before the notices named each visit brought
// up to date, inside the caller's transaction: the closing words, where
// still the program's own, no longer send every child to one clinic; 体重不增,
// where still the program's own, names the real interval.
void upgradeFindingWords(Database &db);
// Into the new table (inside the caller's transaction).
void insertFindingWords(Database &db, const QList<FindingWords> &words);

} // namespace store
