#include "commandline.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

// The program's folder, before any application object exists.
QString programFolder(const char *argv0)
{
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Tavrisk"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVRISK_VERSION));

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QTextStream out(stdout);
    QTextStream err(stderr);
    app::Invocation invocation;
    try {
        invocation = app::parseArguments(arguments, QDir(programFolder(argv[0])).filePath(QStringLiteral("dat.db")));
    } catch (const app::UsageError &e) {
        err << e.message << "\n\n" << app::usage();
        return 2;
    }

    // Access files are read in a child process: see importInChildProcess.
    store::setAccessImporter(app::importInChildProcess);
    if (invocation.command != app::Invocation::Command::Window) {
        QCoreApplication application(argc, argv);
        return app::runCommand(invocation, out, err);
    }
    QApplication application(argc, argv);
    // The folder of the running program, as the platform reports it.
    if (!invocation.databaseGiven)
        invocation.database = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dat.db"));
    ui::MainWindow window(invocation.database);
    window.show();
    return application.exec();
}
