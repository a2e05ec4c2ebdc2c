#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "store/accessimport.h"

class QTextStream;

namespace app {

// What the command line asks for. Parsing never touches a file.
struct Invocation
{
    enum class Command { Window, Init, Evaluate, List, Export, ImportAccess, Help, Version };
    Command command = Command::Window;
    QString database;       // --database, or the file of init
    bool databaseGiven = false;
    QString norms;          // init --norms
    bool demo = false;      // init --demo
    std::optional<QString> cutoff;
    std::optional<QString> className;
    std::optional<QString> sort;
    QString output;         // export --output
    QString source;         // import-access SOURCE
};

// Reads the arguments (without the program name). Throws UsageError on
// wrong usage.
Invocation parseArguments(const QStringList &arguments, const QString &defaultDatabase);

struct UsageError
{
    QString message;
};

QString usage();

// Runs an Access import in a child process of this program (see
// store::setAccessImporter); a child that crashes is reported, not shared.
store::ImportSummary importInChildProcess(const QString &source, const QString &target);

// Runs a command other than Window; returns the exit code: 0 success,
// 1 failure (the error box's message on err).
int runCommand(const Invocation &invocation, QTextStream &out, QTextStream &err);

} // namespace app
