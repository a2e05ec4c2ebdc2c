#include "commandline.h"
#include "checkupcommands.h"
#include "terminalpassword.h"
#include "ui/dialogs.h"
#include "ui/growthchart.h"
#include "ui/mainwindow.h"

#include <QApplication>
#include <QTextStream>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QString noDisplayMessage()
{
    return QStringLiteral("没有图形显示，不能打开窗口。没有显示时可以用命令行：tavrisk evaluate、list、export、report（见 tavrisk --help）。");
}

QtMessageHandler g_previousHandler = nullptr;

// The toolkit ends the program when it cannot reach a display; the user
// gets the program's message instead of an abort.
void exitWithoutDisplay(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        g_previousHandler(type, context, message);
        return;
    }
    const QByteArray text = (message + QLatin1Char('\n') + noDisplayMessage() + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

// A command's output carries the program's own messages only: the
// toolkit's and its drivers' notes ("Unable to free statement",
// "XDG_RUNTIME_DIR not set") are not the user's.
void toolkitNotesOff(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        g_previousHandler(type, context, message);
}

bool hasDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

// A district's report reads its files on several threads. The C library
// gives each thread's freed memory back to the system as soon as a little
// of it is free, and the next file then faults it in again, page by page;
// it is kept for reuse instead, up to 32 MB.
void keepFreedMemory()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef SIGPIPE
    // A reader that went away (tavrisk list | head) is a failed write, told
    // as such, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    keepFreedMemory();
    QCoreApplication::setApplicationName(QStringLiteral("Tavrisk"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVRISK_VERSION));

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QTextStream out(stdout);
    QTextStream err(stderr);
    app::Invocation invocation;
    try {
        invocation = app::parseArguments(arguments);
    } catch (const app::UsageError &e) {
        QCoreApplication application(argc, argv);
        err << e.message << "\n\n" << app::usage();
        return 2;
    }

    // Access files and old workbooks are read in a child process: see
    // importInChildProcess and oldWorkbookInChildProcess.
    store::setAccessImporter(app::importInChildProcess);
    import::setOldWorkbookReader(app::oldWorkbookInChildProcess);
    // A command asks at the terminal for a server's password; the window
    // asks in a dialog of its own.
    store::setPasswordPrompt(app::askPasswordOnTerminal);
    using Command = app::Invocation::Command;
    if (invocation.command != Command::Window)
        g_previousHandler = qInstallMessageHandler(toolkitNotesOff);
    if (invocation.command == Command::Chart || invocation.command == Command::Notice
        || (invocation.command == Command::Report && app::reportForm(invocation.output) == app::ReportForm::Pdf)) {
        // Drawing the chart or laying out the printable report needs fonts
        // and widgets, not a display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        app::setChartWriter(ui::writeGrowthChart);
        return app::runCommand(invocation, out, err);
    }
    if (invocation.command != Command::Window) {
        QCoreApplication application(argc, argv);
        return app::runCommand(invocation, out, err);
    }
    if (!hasDisplay()) {
        err << noDisplayMessage() << '\n';
        return 1;
    }
    g_previousHandler = qInstallMessageHandler(exitWithoutDisplay);
    QApplication application(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    ui::loadToolkitTranslations();
    if (!invocation.databaseGiven)
        invocation.database = ui::windowDatabase(app::defaultDatabase());
    ui::MainWindow window(invocation.database);
    window.show();
    return application.exec();
}
