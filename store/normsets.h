#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace store {

class Database;

// One row of a norm table: age key, mean and standard deviation.
struct NormRow
{
    QString key;
    double mean = 0;
    double sd = 0;
};

// A file bundled with the program under :/norms/; fails where it is missing.
QString bundledFile(const QString &name);
// The bundled rows of the set into the four norm tables, its name into meta.
void insertNorms(Database &db, const QString &set);

// The norm sets bundled with the program; the first is the default, the
// standard in force (WS/T 423—2022).
const QStringList &normSetNames();
// The norm set a database was made with (kept in its meta table), empty
// where it was not recorded (a database imported from the old program).
QString normSetOf(Database &db);
// What a norm set is, in the user's words, with its year.
QString normSetDescription(const QString &set);
// The rows of one bundled table (bg, bz, gg or gz) in age order.
QList<NormRow> bundledNorms(const QString &set, const QString &table);

} // namespace store
