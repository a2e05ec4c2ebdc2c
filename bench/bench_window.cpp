// The window on a district's data: opening until the first rows show, a title
// click (sort), a class filter, going to the last row, and memory; then the
// list and the workbook made in the window beside the same made by the
// commands (from the start of the command to its end).
//
//   bench_window [--dir FOLDER]
//
// Runs on Qt's offscreen platform; every size is measured in its own process.

#include "common.h"

#include "output/listing.h"
#include "output/workbook.h"
#include "store/base/schema.h"
#include "store/records/session.h"
#include "ui/datagrid.h"
#include "ui/dialogs.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QHeaderView>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

// Paints the window as the screen would, so that the rows shown are fetched.
void show(ui::MainWindow &window)
{
    // grab() draws the widget into a pixmap at once, without waiting for the event loop, so the
    // cost of painting falls inside the step being timed. The picture itself is thrown away.
    window.grab();
}

// The window's boxes, answered at once; the workbook counts as opened.
struct QuietDialogs : ui::Dialogs
{
    // Messages go to standard error, because standard output carries the figures that the parent
    // process reads.
    void error(QWidget *, const QString &message) override { QTextStream(stderr) << message << '\n'; }
    void information(QWidget *, const QString &) override {}
    bool confirm(QWidget *, const QString &, bool) override { return true; }
    bool openDocument(const QString &) override { return true; }
    QString saveFileName(QWidget *, const QString &, const QString &) override { return {}; }
    bool print(QWidget *, const std::function<void(QPagedPaintDevice &)> &) override { return false; }
    QString openFileName(QWidget *, const QString &) override { return {}; }
    bool review(QDialog &) override { return true; }
    // Answers with the last button, for example 2 when there are three.
    int choose(QWidget *, const QString &, const QStringList &buttons) override { return int(buttons.size()) - 1; }
    std::optional<QString> askText(QWidget *, const QString &, const QString &, bool) override { return std::nullopt; }
};

// One window goes through six steps, each starting from the state the one before left, so their
// order is part of what is measured: the filter works on a sorted grid, and the last row is
// reached only after all classes are shown again. The result is one line, six times and then the
// peak memory.
int measureOne(const QString &path)
{
    QElapsedTimer timer;
    QList<double> seconds;
    // Takes the time since the previous call and starts the clock again, so each figure covers its
    // own step and nothing of the earlier ones.
    const auto lap = [&] {
        seconds << double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
    };
    timer.start();
    // Declared before the window, which is given its address, so that it is destroyed after the
    // window.
    QuietDialogs dialogs;
    ui::MainWindow window(path, &dialogs);
    window.show();
    show(window);
    // This first figure includes building the window on the database, not just showing it.
    lap();
    // Emitting the header's own signal sets off what a click on the title would, with no mouse
    // event needed.
    emit window.childrenGrid()->horizontalHeader()->sectionClicked(1); // 姓名, pinyin order
    show(window);
    lap();
    emit window.childrenGrid()->horizontalHeader()->sectionClicked(3); // 出生年月
    show(window);
    lap();
    // The path names the menu and then the entry. In the generated data this class holds every
    // tenth child, so 10000 of 100000 remain.
    window.menuItem({QStringLiteral("筛选班级"), QStringLiteral("大一班")})->trigger();
    show(window);
    lap();
    window.menuItem({QStringLiteral("筛选班级"), QStringLiteral("显示全部班级")})->trigger();
    show(window);
    lap();
    // The move is made on the session's children directly, not by a key or a click in the grid;
    // the painting after it belongs to the same step.
    window.session().children().last();
    show(window);
    lap();
    QTextStream out(stdout);
    for (const double s : seconds)
        out << s << ' ';
    // The peak covers the whole life of the process, so it belongs to all six steps together and
    // not to the last one.
    out << bench::peakMb() << '\n';
    return 0;
}

// One output made one way; prints its seconds and the peak MB.
int measureOutput(const QString &what, const QString &path)
{
    // The name says both what is made and how: it begins with list or workbook and ends with
    // window or command. The two ways start their clocks at different points, as a user would: the
    // window is already open when its menu is clicked, while a command has to open the database
    // first.
    QElapsedTimer timer;
    double seconds = 0;
    if (what.endsWith(QLatin1String("window"))) {
        QuietDialogs dialogs;
        ui::MainWindow window(path, &dialogs);
        window.show();
        show(window);
        const QString command = what.startsWith(QLatin1String("list")) ? QStringLiteral("输出可导入格式")
                                                                       : QStringLiteral("直接输出为Excel文件（反应较慢）");
        // Started only now, so that opening and first painting the window are left out.
        timer.start();
        window.menuItem({command})->trigger();
        show(window);
        seconds = double(timer.nsecsElapsed()) / 1e9;
    } else {
        // Started before the session exists, so that opening the database counts.
        timer.start();
        store::Session session;
        session.open(path, true);
        if (what.startsWith(QLatin1String("list"))) {
            QString text;
            output::textListing(session.children(), store::schema::childColumns(), text);
            // The text is still converted to UTF-8 and written, but no disk is involved that could
            // blur the figure.
            QFile null(QStringLiteral("/dev/null"));
            null.open(QIODevice::WriteOnly);
            null.write(text.toUtf8());
        } else {
            const QString target = QFileInfo(path).absoluteDir().filePath(QStringLiteral("command.xlsx"));
            QFile::remove(target);
            output::exportWorkbook(session.children(), output::childColumnsAsGrid(), target);
        }
        // Read while the session is still open, so closing it is not counted.
        seconds = double(timer.nsecsElapsed()) / 1e9;
    }
    QTextStream(stdout) << seconds << ' ' << bench::peakMb() << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to be set before QApplication is constructed, since that is when Qt chooses its
    // platform. The child processes set it again for themselves.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program starts itself again with --one or --output for each measurement; started in any
    // other way it prints the tables.
    if (args.size() == 3 && args.at(1) == QLatin1String("--one"))
        return measureOne(args.at(2));
    if (args.size() == 4 && args.at(1) == QLatin1String("--output"))
        return measureOutput(args.at(2), args.at(3));
    const QString folder = args.size() == 3 && args.at(1) == QLatin1String("--dir") ? args.at(2)
                                                                                      : QDir::temp().filePath(QStringLiteral("tavrisk-bench"));
    QDir().mkpath(folder);
    QTextStream(stdout) << "The window (seconds; peak MB of the whole session)\n\n";
    bench::printRow({QStringLiteral("children"), QStringLiteral("open, first rows shown"), QStringLiteral("sort by 姓名"),
                     QStringLiteral("sort by 出生年月"), QStringLiteral("filter 大一班"), QStringLiteral("show all"),
                     QStringLiteral("last row"), QStringLiteral("peak MB")});
    bench::printRow(QStringList(8, QStringLiteral("---:")));
    for (const int n : {100000, 1000000}) {
        const QString base = QDir(folder).filePath(QStringLiteral("children-%1.db").arg(n));
        bench::generate(base, n);
        const QStringList figures = bench::measureInChild({QStringLiteral("--one"), base});
        // A failed child gives an empty list, so this one test catches both a failure and a line
        // that is too short.
        if (figures.size() < 7)
            return 1;
        QStringList row{QString::number(n)};
        for (int i = 0; i < 6; ++i)
            row << QString::number(figures.at(i).toDouble(), 'f', 3);
        row << QString::number(figures.at(6).toDouble(), 'f', 0);
        bench::printRow(row);
    }

    QTextStream(stdout) << "\nThe list and the workbook: in the window (from the click until it is painted) and by the "
                           "command (from its start, with opening the database); seconds, peak MB, each in its own process\n\n";
    bench::printRow({QStringLiteral("children"), QStringLiteral("list: window"), QStringLiteral("list: command"), QStringLiteral("window/command"),
                     QStringLiteral("workbook: window"), QStringLiteral("workbook: command"), QStringLiteral("window/command"),
                     QStringLiteral("peak MB window workbook"), QStringLiteral("peak MB command workbook")});
    bench::printRow(QStringList(9, QStringLiteral("---:")));
    for (const int n : {100000, 1000000}) {
        // The first loop has already made these files, so they are only opened here.
        const QString base = QDir(folder).filePath(QStringLiteral("children-%1.db").arg(n));
        // Each way adds two numbers, seconds and then peak MB, so way k has its seconds at 2k and
        // its peak at 2k + 1. With the order below, f[4] and f[6] are the workbook's seconds by
        // window and by command, and f[5] and f[7] their peaks. Changing the order changes the
        // columns of the row.
        QList<double> f;
        for (const QString &what : {QStringLiteral("list-window"), QStringLiteral("list-command"), QStringLiteral("workbook-window"),
                                    QStringLiteral("workbook-command")}) {
            const QStringList figures = bench::measureInChild({QStringLiteral("--output"), what, base});
            if (figures.size() < 2)
                return 1;
            f << figures.at(0).toDouble() << figures.at(1).toDouble();
        }
        bench::printRow({QString::number(n), QString::number(f[0], 'f', 3), QString::number(f[2], 'f', 3), QString::number(f[0] / f[2], 'f', 2),
                         QString::number(f[4], 'f', 3), QString::number(f[6], 'f', 3), QString::number(f[4] / f[6], 'f', 2),
                         QString::number(f[5], 'f', 0), QString::number(f[7], 'f', 0)});
    }
    return 0;
}
