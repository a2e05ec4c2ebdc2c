// The program on a PostgreSQL server beside the same on a file, and beside
// the server's floor: whole commands as a user waits for them, each pair run
// in turn (A B A B) and the medians compared. The server is a throwaway one
// of the benchmark's own, on a Unix socket (scripts/pgcluster).
#include "common.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTextStream>

namespace {

using bench::location;
using bench::medianOf;
using bench::peakMbOf;
using bench::psql;
using bench::ratio;
using bench::runQuietly;
using bench::seconds;

// Handed as text to both the server's and the file's commands. The grades of the two runs can only
// be compared because both are made for this same day.
const QString kCutoff = QStringLiteral("2007-4-1");

// The window's figures for one database (see bench_window --one): seconds
// to open until the first rows show, to sort by 姓名, by 出生年月, to filter
// a class, to show all, to go to the last row; then the peak MB.
QList<double> windowFigures(const QString &database)
{
    // The figures come from another program, so they are read back from its standard output. An
    // empty list stands for failure, whether the program failed or did not print exactly seven
    // numbers; the caller has to test for it before using an index.
    QByteArray out;
    if (!runQuietly(QStringLiteral(TAVRISK_BENCH_WINDOW), {QStringLiteral("--one"), database}, &out))
        return {};
    QList<double> figures;
    // simplified() drops the line end and folds runs of blanks into one, so the split gives no
    // empty pieces that would be counted as figures.
    for (const QByteArray &f : out.simplified().split(' '))
        figures << f.toDouble();
    return figures.size() == 7 ? figures : QList<double>{};
}

// A digest of all that the list command prints, so that two databases can be compared by 32 bytes
// each instead of keeping both listings in memory at once.
QByteArray listingHash(const QString &database)
{
    QByteArray out;
    runQuietly(QStringLiteral(TAVRISK_BINARY), {QStringLiteral("list"), QStringLiteral("--database"), database}, &out);
    return QCryptographicHash::hash(out, QCryptographicHash::Sha256);
}

} // namespace

int main(int argc, char *argv[])
{
    // The evaluation table is printed row by row as each size is done. The other two tables are
    // measured on the same databases in the same pass, so their rows are collected and printed
    // after the loop.
    return bench::runOnServer(argc, argv, [](const QString &folder) {
            const QString tavrisk = QStringLiteral(TAVRISK_BINARY);
            QTextStream out(stdout);
            // printRow writes through a stream of its own. Without the flush this heading would
            // stay in the buffer of out and appear after the rows.
            out << "The evaluation run on the server (whole commands, seconds, median of 3 paired runs)\n\n" << Qt::flush;
            bench::printRow({QStringLiteral("children"), QStringLiteral("(a) tavrisk evaluate, server"), QStringLiteral("(d) floor: psql UPDATE"),
                             QStringLiteral("a/d"), QStringLiteral("(e) tavrisk evaluate, file"), QStringLiteral("a/e"),
                             QStringLiteral("peak MB (a)"), QStringLiteral("grades a = e")});
            bench::printRow(QStringList(8, QStringLiteral("---:")));
            QList<QStringList> outputs, windows;
            for (const int n : {100000, 1000000}) {
                // generate keeps a file that is already there, so this one serves later runs too
                // and must stay ungraded. The evaluations work on a copy or on the server's
                // database, not on it.
                const QString base = QDir(folder).filePath(QStringLiteral("server-%1.db").arg(n));
                bench::generate(base, n);
                const QString db = QStringLiteral("kg%1").arg(n);
                // CREATE DATABASE is sent while connected to postgres, as the new database does
                // not exist yet. The children are then copied in, and VACUUM ANALYZE gives the
                // planner statistics on the freshly loaded tables. The steps depend on each other,
                // so the first failure ends the benchmark.
                if (!psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(db))
                    || !runQuietly(tavrisk, {QStringLiteral("copy"), base, location(db)}) || !psql(db, QStringLiteral("VACUUM ANALYZE")))
                    return 1;
                QList<double> a, d, e;
                const QStringList run{QStringLiteral("evaluate"), QStringLiteral("--database"), location(db), QStringLiteral("--cutoff"), kCutoff};
                QString file;
                for (int round = 0; round < 3; ++round) {
                    a << bench::wholeProcess(tavrisk, run);
                    // A PostgreSQL UPDATE writes new row versions and leaves the old ones dead in
                    // the table. Vacuuming after each of the two updates makes that space
                    // reusable, so neither side is timed on a table swollen by the one before.
                    psql(db, QStringLiteral("VACUUM dat"));
                    // The least work that still writes both grades to every child: constants, in
                    // one transaction, with no norms looked up. The time includes starting psql,
                    // as (a) includes starting tavrisk.
                    d << bench::wholeProcess(QStringLiteral("psql"),
                                             {QStringLiteral("-q"), location(db), QStringLiteral("-c"),
                                              QStringLiteral("BEGIN; UPDATE dat SET 体重评价 = '中十', 身高评价 = '中上'; COMMIT;")});
                    psql(db, QStringLiteral("VACUUM dat"));
                    // A new copy each round, made outside the timing, so that every evaluation on
                    // a file starts from ungraded children. The copy of the last round stays
                    // graded and is the file used by all the comparisons further down.
                    file = bench::copyOf(base, QStringLiteral("e.db"));
                    e << bench::wholeProcess(tavrisk, {QStringLiteral("evaluate"), QStringLiteral("--database"), file, QStringLiteral("--cutoff"), kCutoff});
                }
                // The grades the server's run left, against the file's.
                runQuietly(tavrisk, run);
                // The run had to be repeated just above because the last floor UPDATE left 中十 and
                // 中上 on every child. The answer is yes only when both listings agree byte for
                // byte, the order of the rows included.
                const bool same = listingHash(location(db)) == listingHash(file);
                // Peak memory is taken from one more run, so that the timed runs are not started
                // through the time program.
                const double peak = peakMbOf(QStringList{tavrisk} + run);
                bench::printRow({QString::number(n), seconds(medianOf(a)), seconds(medianOf(d)), ratio(medianOf(a), medianOf(d)),
                                 seconds(medianOf(e)), ratio(medianOf(a), medianOf(e)), QString::number(peak, 'f', 0),
                                 same ? QStringLiteral("yes") : QStringLiteral("NO")});

                // The outputs, on the graded children.
                const QString xlsxServer = QDir(folder).filePath(QStringLiteral("s.xlsx")), xlsxFile = QDir(folder).filePath(QStringLiteral("f.xlsx"));
                const QString csvServer = QDir(folder).filePath(QStringLiteral("s.csv")), csvFile = QDir(folder).filePath(QStringLiteral("f.csv"));
                // Each pair of argument lists differs only in the database and, where a file is
                // written, in its name. The server and the file way write to different targets, so
                // neither finds the other's output in place.
                const struct
                {
                    QString name;
                    QStringList server, onFile;
                } commands[] = {
                    {QStringLiteral("report"),
                     {QStringLiteral("report"), QStringLiteral("--cutoff"), kCutoff, QStringLiteral("--output"), csvServer, QStringLiteral("--database"), location(db)},
                     {QStringLiteral("report"), QStringLiteral("--cutoff"), kCutoff, QStringLiteral("--output"), csvFile, QStringLiteral("--database"), file}},
                    {QStringLiteral("list"), {QStringLiteral("list"), QStringLiteral("--database"), location(db)}, {QStringLiteral("list"), QStringLiteral("--database"), file}},
                    {QStringLiteral("export"),
                     {QStringLiteral("export"), QStringLiteral("--output"), xlsxServer, QStringLiteral("--database"), location(db)},
                     {QStringLiteral("export"), QStringLiteral("--output"), xlsxFile, QStringLiteral("--database"), file}},
                };
                for (const auto &c : commands) {
                    QList<double> s, f;
                    for (int round = 0; round < 3; ++round) {
                        // Every timed run has to create its output instead of replacing an old
                        // one. Removing a file that is not there merely returns false, which is
                        // the case for all four in the rounds of list.
                        QFile::remove(csvServer), QFile::remove(csvFile), QFile::remove(xlsxServer), QFile::remove(xlsxFile);
                        s << bench::wholeProcess(tavrisk, c.server);
                        f << bench::wholeProcess(tavrisk, c.onFile);
                    }
                    outputs << QStringList{QString::number(n), c.name, seconds(medianOf(s)), seconds(medianOf(f)), ratio(medianOf(s), medianOf(f)),
                                           QString::number(peakMbOf(QStringList{tavrisk} + c.server), 'f', 0)};
                }
                // The window on the same children, each way in turn.
                QList<QList<double>> onServer(7), onFile(7);
                for (int round = 0; round < 3; ++round) {
                    const QList<double> sf = windowFigures(location(db)), ff = windowFigures(file);
                    // Returning from here still stops the server, since it is destroyed on the way
                    // out of runOnServer.
                    if (sf.isEmpty() || ff.isEmpty())
                        return 1;
                    // List i collects figure i of every round: 0 to 5 are the steps and 6 is the
                    // peak memory. The order is the one in which bench_window prints them.
                    for (int i = 0; i < 7; ++i)
                        onServer[i] << sf.at(i), onFile[i] << ff.at(i);
                }
                // These names go with figures 0 to 5 by position, so a step added or moved in
                // bench_window has to be added or moved here. The peak is not among them, because
                // it is printed without decimals in a row of its own.
                const QStringList steps{QStringLiteral("open, first rows shown"), QStringLiteral("sort by 姓名"), QStringLiteral("sort by 出生年月"),
                                        QStringLiteral("filter 大一班"), QStringLiteral("show all"), QStringLiteral("last row")};
                for (int i = 0; i < steps.size(); ++i)
                    windows << QStringList{QString::number(n), steps.at(i), seconds(medianOf(onServer[i])), seconds(medianOf(onFile[i])),
                                           ratio(medianOf(onServer[i]), medianOf(onFile[i]))};
                windows << QStringList{QString::number(n), QStringLiteral("peak MB"), QString::number(medianOf(onServer[6]), 'f', 0),
                                       QString::number(medianOf(onFile[6]), 'f', 0), ratio(medianOf(onServer[6]), medianOf(onFile[6]))};
                // Dropped before the next size is made, so the server holds one set of children at
                // a time. PostgreSQL refuses to drop a database that is in use, hence the
                // connection to postgres; the measured commands have all ended by now.
                psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE %1").arg(db));
            }
            out << "\nThe outputs on the server beside the same on a file (whole commands, seconds, median of 3 paired runs)\n\n" << Qt::flush;
            bench::printRow({QStringLiteral("children"), QStringLiteral("command"), QStringLiteral("(s) server"), QStringLiteral("(f) file"),
                             QStringLiteral("s/f"), QStringLiteral("peak MB (s)")});
            bench::printRow(QStringList(6, QStringLiteral("---:")));
            for (const QStringList &row : outputs)
                bench::printRow(row);
            out << "\nThe window on the server beside the same on a file (seconds from the start of each step until it is painted; "
                   "median of 3 paired runs, each in its own process)\n\n" << Qt::flush;
            bench::printRow({QStringLiteral("children"), QStringLiteral("step"), QStringLiteral("(s) server"), QStringLiteral("(f) file"), QStringLiteral("s/f")});
            bench::printRow(QStringList(5, QStringLiteral("---:")));
            for (const QStringList &row : windows)
                bench::printRow(row);
            return 0;
        });
}
