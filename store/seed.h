#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

namespace store {

class Database;

// One row of a norm table: age key, mean and standard deviation.
struct NormRow
{
    QString key;
    double mean = 0;
    double sd = 0;
};

// The norm sets bundled with the program; the first is the default, the
// standard in force (WS/T 423—2022).
const QStringList &normSetNames();
// The norm set a database was made with (kept in its meta table), empty
// where it was not recorded (a database imported from the old program).
QString normSetOf(Database &db);
// One row of the growth standard's lines: a measure of growth_lines, the sex
// ("男" or "女"), the key and the lines from -3 SD to +3 SD.
struct GrowthLineRow
{
    QString measure;
    QString sex;
    double key = 0;
    std::array<double, 7> lines{};
};
// The published lines bundled with the program.
QList<GrowthLineRow> bundledGrowthLines();
// The published lines of the growth standard into growth_lines (an empty
// table), with the standard's name in meta.
void insertGrowthLines(Database &db);
QString growthLinesStandard();
// What a norm set is, in the user's words, with its year.
QString normSetDescription(const QString &set);
// The rows of one bundled table (bg, bz, gg or gz) in age order.
QList<NormRow> bundledNorms(const QString &set, const QString &table);

// Writes a new database file with the bundled norm set and, with demo, a few
// dozen plausible children, aged 2 to 7 at today. Refuses an existing file;
// a failure leaves no file behind.
void createDatabase(const QString &path, const QString &normSet, bool demo);

// The demo children's rows, as inserted by createDatabase; norms give their
// plausible measures. Deterministic for a given today.
void insertDemoChildren(Database &db, const QString &normSet);

} // namespace store
