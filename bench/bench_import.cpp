// Class lists brought in from spreadsheets, beside what a user could do
// otherwise with the same rows:
//
//   bench_import [--dir FOLDER]
//
// Whole commands, as a user waits for them: (a) `tavrisk export` of the
// children to a workbook (the writer of the workbook read in b); (b)
// `tavrisk import-roster` of that workbook into an empty database, every row
// a new child; (c) the same into the database it came from, every row
// matched to a kept child; (d) `tavrisk import-roster` of the same rows as
// CSV into an empty database; (e) the floor for CSV: the sqlite3 shell's
// `.import` of that file into a new table of an empty database; (f) the
// floor of an import that reads the whole list before it writes (as one
// that matches rows and keeps all or nothing must): the sqlite3 shell's
// `.import` into a staging table of an empty Tavrisk database, then one
// `INSERT … SELECT` into the children table. Medians of three, each on a
// fresh copy, with each process's own peak memory.

#include "common.h"

#include "output/listing.h"
#include "store/base/schema.h"
#include "store/database.h"
#include "store/newdatabase.h"
#include "store/records/session.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <sys/resource.h>

namespace {

// Runs one whole command (a program and its arguments) as a child of this
// process: its seconds and its peak memory, which is its own.
int measureOne(const QStringList &command)
{
    const double seconds = bench::wholeProcess(command.first(), command.mid(1));
    if (seconds < 0)
        return 1;
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    QTextStream(stdout) << seconds << ' ' << double(usage.ru_maxrss) / 1024.0 << '\n';
    return 0;
}

QStringList measured(const QString &program, const QStringList &arguments)
{
    return bench::measureInChild(QStringList{QStringLiteral("--one"), program} + arguments);
}

QString emptyDatabase(const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    QFile::remove(path);
    store::createDatabase(path, QStringLiteral("cn2009"), false);
    return path;
}

QString fixed(double v, int decimals = 3)
{
    return QString::number(v, 'f', decimals);
}

} // namespace

int main(int argc, char *argv[])
{
    return bench::runBenchmark(
        argc, argv, [](const QStringList &a) { return a.isEmpty() ? 2 : measureOne(a); },
        [](const QString &folder) {
            QTextStream(stdout) << "Class lists from a workbook and from CSV (seconds, peak MB; median of 3)\n\n";
            bench::printRow({QStringLiteral("rows"), QStringLiteral("(a) export workbook"), QStringLiteral("(b) import it, all new"),
                             QStringLiteral("(c) import it, all kept"), QStringLiteral("b/a"), QStringLiteral("c/a"),
                             QStringLiteral("(d) tavrisk import-roster CSV"), QStringLiteral("(e) sqlite3 .import CSV"),
                             QStringLiteral("(f) sqlite3 .import, then INSERT … SELECT"), QStringLiteral("d/e"), QStringLiteral("d/f"),
                             QStringLiteral("peak MB a"), QStringLiteral("peak MB b"), QStringLiteral("peak MB c"), QStringLiteral("peak MB d"),
                             QStringLiteral("peak MB e")});
            bench::printRow(QStringList(16, QStringLiteral("---:")));
            for (const int n : {10000, 100000}) {
                // The generated names repeat: a class list names each child once.
                const QString generated = QDir(folder).filePath(QStringLiteral("children-%1.db").arg(n));
                bench::generate(generated, n);
                const QString base = bench::copyOf(generated, QStringLiteral("roster-%1.db").arg(n));
                store::Database(base).exec(QStringLiteral("UPDATE dat SET 姓名 = 姓名 || 编号"));
                const QString book = QDir(folder).filePath(QStringLiteral("children-%1.xlsx").arg(n));
                const QString csv = QDir(folder).filePath(QStringLiteral("children-%1.csv").arg(n));
                {
                    store::Session session;
                    session.open(base, true, true);
                    QString text;
                    output::textListing(session.children(), store::schema::childColumns(), text);
                    QFile out(csv);
                    if (!out.open(QIODevice::WriteOnly))
                        return 1;
                    out.write(text.toUtf8());
                }
                const QString tavrisk = QStringLiteral(TAVRISK_BINARY);
                const QString e = QDir(folder).filePath(QStringLiteral("e.db"));
                QList<QStringList> a, b, c, d, f, g;
                for (int i = 0; i < 3; ++i) {
                    QFile::remove(book);
                    a << measured(tavrisk, {QStringLiteral("export"), QStringLiteral("--database"), base, QStringLiteral("--output"), book});
                    b << measured(tavrisk, {QStringLiteral("import-roster"), book, QStringLiteral("--database"),
                                            emptyDatabase(folder, QStringLiteral("b.db")), QStringLiteral("--yes")});
                    c << measured(tavrisk, {QStringLiteral("import-roster"), book, QStringLiteral("--database"),
                                            bench::copyOf(base, QStringLiteral("c.db")), QStringLiteral("--yes")});
                    d << measured(tavrisk, {QStringLiteral("import-roster"), csv, QStringLiteral("--database"),
                                            emptyDatabase(folder, QStringLiteral("d.db")), QStringLiteral("--yes")});
                    QFile::remove(e);
                    f << measured(QStringLiteral("sqlite3"), {e, QStringLiteral(".import --csv %1 children").arg(csv)});
                    const QString columns = QStringLiteral("班级,姓名,性别,出生年月,视力左,视力右,体重,身高,血色素");
                    g << measured(QStringLiteral("sqlite3"), {emptyDatabase(folder, QStringLiteral("g.db")), QStringLiteral(".import --csv %1 stage").arg(csv),
                                                              QStringLiteral("INSERT INTO dat (%1) SELECT %1 FROM stage").arg(columns),
                                                              QStringLiteral("DROP TABLE stage")});
                    for (const auto *runs : {&a, &b, &c, &d, &f, &g}) {
                        if (runs->last().size() < 2)
                            return 1;
                    }
                }
                const double ta = bench::median(a, 0), tb = bench::median(b, 0), tc = bench::median(c, 0), td = bench::median(d, 0),
                             tf = bench::median(f, 0), tg = bench::median(g, 0);
                bench::printRow({QString::number(n), fixed(ta), fixed(tb), fixed(tc), fixed(tb / ta, 2), fixed(tc / ta, 2), fixed(td),
                                 fixed(tf), fixed(tg), fixed(td / tf, 2), fixed(td / tg, 2), fixed(bench::median(a, 1), 0), fixed(bench::median(b, 1), 0),
                                 fixed(bench::median(c, 1), 0), fixed(bench::median(d, 1), 0), fixed(bench::median(f, 1), 0)});
            }
            return 0;
        });
}
