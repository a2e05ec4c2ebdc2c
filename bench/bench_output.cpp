// The text listing and the workbook export of a whole view, and the legacy
// Access import of the sample files.
//
//   bench_output [--dir FOLDER]
//
// Every measurement runs in its own child process (peak memory is its own).

#include "common.h"

#include "output/listing.h"
#include "output/workbook.h"
#include "import/accessimport.h"
#include "store/base/schema.h"
#include "store/records/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Times one import, listing or export in a process of its own and prints seconds, peak MB and a
// size, which main reads back by position. What the size means depends on the mode: rows for an
// import, characters for a listing, bytes for a workbook. main generates each database before it
// starts the children that read it, and passes the folder along for the files they write. Opening
// the session falls within the time, because the clock starts first.
int measureOne(const QString &mode, const QString &path, const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    qint64 size = 0;
    if (mode == QLatin1String("import")) {
        const QString target = QDir(folder).filePath(QStringLiteral("imported.db"));
        // Every repeat writes to the same name, so the last import is removed and each one starts
        // with no file.
        QFile::remove(target);
        const store::ImportSummary summary = store::importAccess(path, target);
        // Norm rows are counted beside the children, so rows per second covers everything the
        // import reports as brought in.
        size = summary.children + summary.normRows;
    } else {
        store::Session session;
        session.open(path);
        if (mode == QLatin1String("list")) {
            QString text;
            output::textListing(session.children(), store::schema::childColumns(), text);
            size = text.size();
        } else {
            const QString target = QDir(folder).filePath(QStringLiteral("export.xlsx"));
            output::exportWorkbook(session.children(), output::childColumnsAsGrid(), target);
            // The size has to be read before the file is removed.
            size = QFileInfo(target).size();
            QFile::remove(target);
        }
    }
    QTextStream(stdout) << double(timer.nsecsElapsed()) / 1e9 << ' ' << bench::peakMb() << ' ' << size << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // A mode, a path and the folder are all required; any other number of arguments ends with code
    // 2.
    return bench::runBenchmark(
        argc, argv, [](const QStringList &a) { return a.size() == 3 ? measureOne(a.at(0), a.at(1), a.at(2)) : 2; },
        [](const QString &folder) {
            QTextStream(stdout) << "Text listing and workbook export of the whole view (seconds, peak MB)\n\n";
            bench::printRow({QStringLiteral("children"), QStringLiteral("listing"), QStringLiteral("peak MB"), QStringLiteral("workbook"),
                             QStringLiteral("peak MB"), QStringLiteral("workbook size MB")});
            bench::printRow(QStringList(6, QStringLiteral("---:")));
            for (const int n : {10000, 100000, 1000000}) {
                const QString base = QDir(folder).filePath(QStringLiteral("children-%1.db").arg(n));
                bench::generate(base, n);
                const QStringList list = bench::measureInChild({QStringLiteral("--one"), QStringLiteral("list"), base, folder});
                const QStringList book = bench::measureInChild({QStringLiteral("--one"), QStringLiteral("export"), base, folder});
                // Fewer than three numbers means the child failed, and reading by position would
                // run past the end of the list.
                if (list.size() < 3 || book.size() < 3)
                    return 1;
                // One run for each size, not a median. The workbook's bytes are divided by 1e6, so
                // 2500000 prints as 2.5.
                bench::printRow({QString::number(n), QString::number(list.at(0).toDouble(), 'f', 3), QString::number(list.at(1).toDouble(), 'f', 0),
                                 QString::number(book.at(0).toDouble(), 'f', 3), QString::number(book.at(1).toDouble(), 'f', 0),
                                 QString::number(book.at(2).toDouble() / 1e6, 'f', 1)});
            }
            const QString fixtures = QStringLiteral(TAVRISK_FIXTURES);
            QTextStream(stdout) << "\nLegacy Access import of the sample files (median of 5)\n\n";
            bench::printRow({QStringLiteral("file"), QStringLiteral("rows"), QStringLiteral("seconds"), QStringLiteral("rows per second")});
            bench::printRow({QStringLiteral("---"), QStringLiteral("---:"), QStringLiteral("---:"), QStringLiteral("---:")});
            for (const QString &file : {QStringLiteral("dat.mdb"), QStringLiteral("dat.accdb")}) {
                QList<double> times;
                double rows = 0;
                for (int i = 0; i < 5; ++i) {
                    const QStringList r = bench::measureInChild({QStringLiteral("--one"), QStringLiteral("import"), QDir(fixtures).filePath(file), folder});
                    if (r.size() < 3)
                        return 1;
                    times << r.at(0).toDouble();
                    // Overwritten by each repeat, as the same file gives the same number of rows.
                    rows = r.at(2).toDouble();
                }
                // Of five sorted times, index 2 is the median: 0.12, 0.10, 0.15, 0.11 and 0.13
                // give 0.12.
                std::sort(times.begin(), times.end());
                bench::printRow({file, QString::number(rows, 'f', 0), QString::number(times.at(2), 'f', 4),
                                 QString::number(rows / times.at(2), 'f', 0)});
            }
            return 0;
        });
}
