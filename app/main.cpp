#include "commandline.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Tavrisk"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVRISK_VERSION));
    QCoreApplication application(argc, argv);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QString defaultDatabase = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dat.db"));
    app::Invocation invocation;
    try {
        invocation = app::parseArguments(application.arguments().mid(1), defaultDatabase);
    } catch (const app::UsageError &e) {
        err << e.message << "\n\n" << app::usage();
        return 2;
    }
    return app::runCommand(invocation, out, err);
}
