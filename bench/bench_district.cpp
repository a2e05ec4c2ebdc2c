// A district's statistics: 300 kindergartens of 400 children each, from a
// district's database on a server (the office's role, one pass) beside one
// GROUP BY over the same rows on that server (the floor of reading them),
// and from the kindergartens' 300 files beside the report over one file of
// the same children. Whole commands as a user waits for them, each pair run
// in turn (A B A B), medians of 3.
#include "common.h"

#include "store/newdatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextStream>

namespace {

using bench::location;
using bench::medianOf;
using bench::psql;
using bench::ratio;
using bench::runQuietly;
using bench::seconds;

// Puts the same children into three forms, a server database, 300 separate files and one merged
// file, then times the report over each and prints one table row. main passes its work as a
// callback to bench::runOnServer; makeDistrict and makeOneFile must both succeed first, since the
// timed commands only read what they built. The list of files ties the forms together: its entry i
// - 1 belongs to kindergartenName(i) and role(i). The CSV files of the last round are then
// compared, to show that the server and the files give the same report.
const QString kCutoff = QStringLiteral("2007-4-1");
const QString kDistrict = QStringLiteral("district");
const QString kOffice = QStringLiteral("bench_office");
constexpr int kKindergartens = 300;
constexpr int kChildren = 400;

// Pads the number to three digits, 7 giving 园007 and 300 giving 园300, so that text order and
// number order agree over the whole range.
QString kindergartenName(int i)
{
    return QStringLiteral("园%1").arg(i, 3, 10, QLatin1Char('0'));
}

// Not padded, 7 giving bench_kg7: it must spell the role just as the CREATE ROLE loop in
// makeDistrict does, or the copy made under that role cannot log in.
QString role(int i)
{
    return QStringLiteral("bench_kg%1").arg(i);
}

// The district: every kindergarten's file copied in under its own role, as
// its staff would.
bool makeDistrict(const QStringList &files)
{
    const QString tavrisk = QStringLiteral(TAVRISK_BINARY);
    // CREATE DATABASE cannot run inside a transaction block, so it has a psql call to itself.
    // Roles come next, because init names the office's role and each kindergarten names its own.
    // In the DO block arg() fills %1 and %2 and leaves the %s for the server's format().
    if (!psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(kDistrict))
        || !psql(QStringLiteral("postgres"), QStringLiteral("DO $$BEGIN FOR i IN 1..%1 LOOP EXECUTE format('CREATE ROLE bench_kg%s LOGIN', i); "
                                                            "END LOOP; CREATE ROLE %2 LOGIN; END$$")
                                                 .arg(kKindergartens)
                                                 .arg(kOffice))
        || !runQuietly(tavrisk, {QStringLiteral("init"), location(kDistrict), QStringLiteral("--district"), QStringLiteral("--office"), kOffice,
                                 QStringLiteral("--norms"), QStringLiteral("cn2009")}))
        return false;
    // Counts from 1 for names and roles, while the list of files starts at 0. The kindergarten is
    // added over the plain location, before the copy that connects under its role; the first
    // failing command ends the setup.
    for (int i = 1; i <= kKindergartens; ++i) {
        if (!runQuietly(tavrisk, {QStringLiteral("kindergarten"), QStringLiteral("add"), kindergartenName(i), QStringLiteral("--role"), role(i),
                                  QStringLiteral("--database"), location(kDistrict)})
            || !runQuietly(tavrisk, {QStringLiteral("copy"), files.at(i - 1), location(kDistrict, role(i)), QStringLiteral("--kindergarten"),
                                     kindergartenName(i)}))
            return false;
    }
    // Fresh planner statistics after the bulk load, so that the first timed round does not plan
    // its queries on stale ones. VACUUM too must stand outside a transaction block.
    return psql(kDistrict, QStringLiteral("VACUUM ANALYZE"));
}

// One file holding every kindergarten's children, in the kindergartens' order.
bool makeOneFile(const QString &path, const QStringList &files)
{
    QFile::remove(path);
    store::createDatabase(path, QStringLiteral("cn2009"), false);
    QTemporaryFile script;
    // The temporary file has a name only once it is open, and it is deleted when this function
    // returns, so the shell has to finish before then.
    if (!script.open())
        return false;
    QTextStream sql(&script);
    // Leaves out 编号: the files are copies of one another, so the same numbers come back in each.
    // The ORDER BY still keeps the children in their order within a kindergarten.
    const QString columns = QStringLiteral("班级, 姓名, 性别, 出生年月, 视力左, 视力右, 体重, 身高, 血色素");
    // A file each statement: an attached file cannot be let go inside a transaction.
    sql << ".bail on\n";
    for (const QString &file : files)
        sql << "ATTACH '" << file << "' AS k;\nINSERT INTO dat (" << columns << ") SELECT " << columns << " FROM k.dat ORDER BY 编号;\nDETACH k;\n";
    // The stream holds text back in its own buffer; without the flush the shell could read a
    // script cut short.
    sql.flush();
    QProcess sqlite;
    sqlite.setStandardInputFile(script.fileName());
    sqlite.start(QStringLiteral("sqlite3"), {path});
    // -1 waits without a limit; the default gives up after 30 seconds.
    sqlite.waitForFinished(-1);
    return sqlite.exitCode() == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    return bench::runOnServer(argc, argv, [](const QString &folder) {
            const QString tavrisk = QStringLiteral(TAVRISK_BINARY);
            QDir dir(folder);
            dir.mkpath(QStringLiteral("district"));
            const QString kindergarten = dir.filePath(QStringLiteral("district-kindergarten.db"));
            // One file is generated and then copied for each kindergarten, so all 300 hold the
            // same 400 children: 300 × 400 = 120000 rows in each form.
            bench::generate(kindergarten, kChildren);
            QStringList files;
            for (int i = 1; i <= kKindergartens; ++i) {
                files << dir.filePath(QStringLiteral("district/%1.db").arg(kindergartenName(i)));
                // Copies left in the folder by an earlier run are used again; QFile::copy would
                // not overwrite them anyway.
                if (!QFile::exists(files.last()))
                    QFile::copy(kindergarten, files.last());
            }
            const QString oneFile = dir.filePath(QStringLiteral("district-one.db"));
            if (!makeDistrict(files) || !makeOneFile(oneFile, files))
                return 1;

            const QString serverCsv = dir.filePath(QStringLiteral("district-server.csv")), filesCsv = dir.filePath(QStringLiteral("district-files.csv")),
                          oneCsv = dir.filePath(QStringLiteral("district-one.csv"));
            // Ends on --output, so whatever list is appended has to begin with the path of the
            // CSV.
            const QStringList byKindergarten{QStringLiteral("report"), QStringLiteral("--by-kindergarten"), QStringLiteral("--cutoff"), kCutoff,
                                             QStringLiteral("--output")};
            const QStringList fromServer = byKindergarten + QStringList{serverCsv, QStringLiteral("--database"), location(kDistrict, kOffice)};
            const QStringList fromFiles = byKindergarten + QStringList{filesCsv} + files;
            const QStringList fromOneFile{QStringLiteral("report"), QStringLiteral("--cutoff"), kCutoff, QStringLiteral("--output"), oneCsv,
                                          QStringLiteral("--database"), oneFile};
            // The floor: the columns the report reads, with the teeth and
            // hearing joined, counted per kindergarten in one statement.
            const QStringList groupBy{
                QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("/dev/null"), location(kDistrict, kOffice), QStringLiteral("-c"),
                QStringLiteral("SELECT d.kindergarten, count(*), count(*) FILTER (WHERE 体重 > 0 AND 身高 > 0), count(*) FILTER (WHERE CAST(血色素 AS real) < 110), "
                               "count(*) FILTER (WHERE CAST(视力左 AS real) < 4.9 OR CAST(视力右 AS real) < 4.9), sum(length(出生年月) + length(性别)), "
                               "count(*) FILTER (WHERE decayed_teeth > 0), count(*) FILTER (WHERE hearing = '未通过') FROM dat d "
                               "LEFT JOIN child_checks c ON c.child_id = d.编号 AND c.kindergarten = d.kindergarten GROUP BY d.kindergarten")};

            QList<double> a, b, c, d;
            for (int round = 0; round < 3; ++round) {
                // No CSV outlives its round, so a command that writes nothing cannot be taken for
                // one that matched.
                for (const QString &csv : {serverCsv, filesCsv, oneCsv})
                    QFile::remove(csv);
                a << bench::wholeProcess(tavrisk, fromServer);
                b << bench::wholeProcess(QStringLiteral("psql"), groupBy);
                c << bench::wholeProcess(tavrisk, fromFiles);
                d << bench::wholeProcess(tavrisk, fromOneFile);
            }
            QFile s(serverCsv), f(filesCsv);
            // Runs the command once more, apart from the timed rounds. It deletes both compared
            // CSV files first, so it may be called only after they have been read.
            const auto peakOf = [&](const QStringList &command) {
                for (const QString &csv : {serverCsv, filesCsv})
                    QFile::remove(csv);
                return QString::number(bench::peakMbOf(QStringList{tavrisk} + command), 'f', 0);
            };
            // Compared byte for byte, before peakOf removes the files. A file that cannot be
            // opened counts as a difference and prints NO.
            const bool same = s.open(QIODevice::ReadOnly) && f.open(QIODevice::ReadOnly) && s.readAll() == f.readAll();
            QTextStream(stdout) << "The district's statistics: " << kKindergartens << " kindergartens × " << kChildren << " children (" << kKindergartens * kChildren
                                << "), cut-off " << kCutoff << " (whole commands, seconds, median of 3 paired runs)\n\n";
            bench::printRow({QStringLiteral("(a) report --by-kindergarten, server"), QStringLiteral("(b) floor: psql GROUP BY"), QStringLiteral("a/b"),
                             QStringLiteral("(c) report --by-kindergarten, 300 files"), QStringLiteral("(d) report, one file"), QStringLiteral("c/d"),
                             QStringLiteral("peak MB (a)"), QStringLiteral("peak MB (c)"), QStringLiteral("a = c")});
            bench::printRow(QStringList(9, QStringLiteral("---:")));
            bench::printRow({seconds(medianOf(a)), seconds(medianOf(b)), ratio(medianOf(a), medianOf(b)), seconds(medianOf(c)), seconds(medianOf(d)),
                             ratio(medianOf(c), medianOf(d)), peakOf(fromServer), peakOf(fromFiles), same ? QStringLiteral("yes") : QStringLiteral("NO")});
            return 0;
        });
}
