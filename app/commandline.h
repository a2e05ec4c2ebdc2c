#pragma once

#include "store/growthlines.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "import/accessimport.h"

class QTextStream;

namespace store {
class Database;
}

namespace import {
class SheetReader;
}

namespace app {

// What the command line asks for. Parsing never touches a file.
struct Invocation
{
    enum class Command { Window, Init, Evaluate, List, Export, ImportAccess, ImportRoster, Report, Archive, History, Promote, Chart, Notice, Heading, Copy,
                       Kindergarten, Help, Version };
    Command command = Command::Window;
    QString database;       // --database, or the file of init; empty: defaultDatabase()
    bool databaseGiven = false;
    QString norms;          // init --norms
    bool demo = false;      // init --demo
    bool district = false;  // init --district
    QString office;         // init --office: the district office's role
    QString action;         // kindergarten add|list|rename|remove
    QStringList names;      // the kindergarten's names after the action
    QString role;           // kindergarten add --role
    bool replace = false;   // copy --kindergarten NAME --replace
    bool byKindergarten = false; // report --by-kindergarten
    QStringList databases;       // report --by-kindergarten: the kindergartens' own databases
    std::optional<QString> cutoff;
    std::optional<QString> since; // the check-up round's first day
    std::optional<QString> measured; // the day a class list's measures were taken
    std::optional<QString> className;
    bool inKindergarten = false; // --in-kindergarten: every class but 已毕业
    std::optional<QString> sort;
    QString output;         // export and report --output
    bool followUps = false; // report --children, notice --follow-up
    bool growth = false; // report --growth
    std::optional<qint64> child; // history and chart --child, a 编号
    QString childName;           // --child given as a name
    // heading: set where given.
    std::optional<QString> kindergarten, examinedBy, filledBy;
    std::optional<store::WastingIndex> wastingIndex; // heading: what 消瘦, 超重 and 肥胖 are judged by
    // promote --map FROM=TO (classes), import-roster --map TITLE=FIELD
    // (columns), in order.
    QList<QPair<QString, QString>> maps;
    bool yes = false;                        // promote and import-roster --yes
    bool undo = false;                       // promote --undo
    QString source;         // import-access SOURCE, import-roster FILE
    QString sheet;          // import-roster --sheet
};

// Reads the arguments (without the program name). Throws UsageError on
// wrong usage.
Invocation parseArguments(const QStringList &arguments);

// Whether the default database is the user's rather than the program's:
// the program runs from its installed folder (installedFolder, known when it
// was built; empty for none) and neither dat.db nor dat.mdb lies beside it.
// A folder shared by every program is no place for one kindergarten's data.
bool usesUserDataFolder(const QString &programFolder, const QString &installedFolder);
// dat.db in dataFolder where usesUserDataFolder says so, else in programFolder.
QString defaultDatabaseIn(const QString &programFolder, const QString &installedFolder, const QString &dataFolder);
// The default database of the running program (its folder is where the
// program file really lies, also when it was started through a link; the
// user's data folder is made on first use). Needs the application object.
QString defaultDatabase();
// Which place that is, in the user's words.
QString defaultDatabasePlace();

struct UsageError
{
    QString message;
};

QString usage();

// Runs an Access import in a child process of this program (see
// store::setAccessImporter); a child that crashes is reported, not shared.
store::ImportSummary importInChildProcess(const QString &source, const QString &target);

// Reads an old workbook (.xls) in a child process of this program (see
// import::setOldWorkbookReader); a child that crashes is reported, not shared.
std::unique_ptr<import::SheetReader> oldWorkbookInChildProcess(const QString &path, const QString &sheet);

// What writes a child's growth chart to a file as PDF or as PNG (the
// window's library draws it; the program sets it at start).
using ChartWriter = std::function<void(store::Database &db, qint64 child, const QString &path, bool asPng)>;
void setChartWriter(ChartWriter writer);

// Runs a command other than Window, on defaultDatabase() when no database
// was given; returns the exit code: 0 success, 1 failure (the error box's
// message on err, also for a failure that is not the program's own).
int runCommand(const Invocation &invocation, QTextStream &out, QTextStream &err);

} // namespace app
