// The window on a district's data: opening until the first rows show, a title
// click (sort), a class filter, going to the last row, and memory.
//
//   bench_window [--dir FOLDER]
//
// Runs on Qt's offscreen platform; every size is measured in its own process.

#include "common.h"

#include "store/session.h"
#include "ui/datagrid.h"
#include "ui/mainwindow.h"

#include <QAction>
#include <QHeaderView>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

// Paints the window as the screen would, so that the rows shown are fetched.
void show(ui::MainWindow &window)
{
    window.grab();
}

int measureOne(const QString &path)
{
    QElapsedTimer timer;
    QList<double> seconds;
    const auto lap = [&] {
        seconds << double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
    };
    timer.start();
    ui::MainWindow window(path);
    window.show();
    show(window);
    lap();
    emit window.childrenGrid()->horizontalHeader()->sectionClicked(1); // 姓名, pinyin order
    show(window);
    lap();
    emit window.childrenGrid()->horizontalHeader()->sectionClicked(3); // 出生年月
    show(window);
    lap();
    window.menuItem({QStringLiteral("筛选班级"), QStringLiteral("大一班")})->trigger();
    show(window);
    lap();
    window.menuItem({QStringLiteral("筛选班级"), QStringLiteral("显示全部班级")})->trigger();
    show(window);
    lap();
    window.session().children().last();
    show(window);
    lap();
    QTextStream out(stdout);
    for (const double s : seconds)
        out << s << ' ';
    out << bench::peakMb() << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--one"))
        return measureOne(args.at(2));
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
        if (figures.size() < 7)
            return 1;
        QStringList row{QString::number(n)};
        for (int i = 0; i < 6; ++i)
            row << QString::number(figures.at(i).toDouble(), 'f', 3);
        row << QString::number(figures.at(6).toDouble(), 'f', 0);
        bench::printRow(row);
    }
    return 0;
}
