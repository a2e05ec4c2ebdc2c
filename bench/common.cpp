/*
 * Makes databases of invented children, runs programs to take their time and peak memory, and
 * prints the results as table rows. A benchmark can hand its main over to this code with two
 * functions: one makes the whole table, the other a single measurement in a child process, which
 * answers with figures on its last line of output. Benchmarks on a server take the same way in,
 * with a PostgreSQL cluster that lives as long as the table is being made. The process helpers
 * tell of failure by what they return (an empty list, false or -1), so the caller has to look.
 */
#include "common.h"

#include "store/database.h"
#include "store/newdatabase.h"
#include "store/normsets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>

#include <sys/resource.h>

namespace bench {

// A file that exists is kept without a look inside, so a path has to stand for one value of n, and
// a changed recipe takes effect only once the old file is deleted.
void generate(const QString &path, int n)
{
    if (QFile::exists(path))
        return;
    store::createDatabase(path, QStringLiteral("cn2009"), false);
    store::Database db(path);
    // Every column below is computed from the row number i, so the same n gives the same children
    // each time. For i = 1, (37 % 60 + 4) is 41, which makes the birth month 2003-6, an age of 46
    // months at the cut-off; the weight is 8 + 0.18 * 46 + 7.352 - 4 = 19.6, the height comes to
    // 110.9 and the class is 大一班.
    db.begin();
    // Births 2000-5 to 2005-4 (ages 2y0m to 6y11m at 2007-4-1); measures
    // vary with the row number so that rows of one class are not sorted,
    // around the age's median (weight and height together, as children's
    // do), within what a child of that age can have.
    db.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO dat (班级, 姓名, 性别, 出生年月, 视力左, 视力右, 体重, 身高, 血色素) "
                "SELECT CASE (i * 7) % 10 WHEN 0 THEN '托班' WHEN 1 THEN '小一班' WHEN 2 THEN '小二班' WHEN 3 THEN '小三班' "
                "  WHEN 4 THEN '中一班' WHEN 5 THEN '中二班' WHEN 6 THEN '中三班' WHEN 7 THEN '大一班' WHEN 8 THEN '大二班' "
                "  ELSE '大三班' END, "
                " substr('王李张刘陈杨赵黄周吴', 1 + (i * 13) % 10, 1) || substr('子浩欣梓一雨思佳俊诗', 1 + (i * 17) % 10, 1) "
                "   || substr('涵然怡萱鸣桐远琪熙轩', 1 + (i * 31) % 10, 1), "
                " CASE i % 2 WHEN 0 THEN '男' ELSE '女' END, "
                " (2000 + ((i * 37) % 60 + 4) / 12) || '-' || (1 + ((i * 37) % 60 + 4) % 12), "
                " '4.' || (7 + i % 3), '5.' || (i % 2), "
                " round(8 + 0.18 * (83 - (i * 37) % 60) + ((i * 7919) % 1000) / 125.0 - 4, 1), "
                " round(73 + 0.65 * (83 - (i * 37) % 60) + ((i * 7919) % 1000) / 62.5 - 8 + ((i * 104729) % 400) / 100.0 - 2, 1), "
                " 100 + i % 40 "
                "FROM n")
                .arg(n));
    db.commit();
}

QString copyOf(const QString &source, const QString &name)
{
    // The copy lies beside its source. QFile::copy does not overwrite, so the old copy has to go
    // first; a second call with the same name therefore replaces what the first one returned.
    const QString target = QFileInfo(source).dir().filePath(name);
    QFile::remove(target);
    QFile::copy(source, target);
    return target;
}

double peakMb()
{
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark that does not fall when memory
    // is freed, so measurements sharing a process would hide each other.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QStringList measureInChild(const QStringList &arguments)
{
    // Runs this same program again. Its errors pass straight to the terminal, while its standard
    // output is kept for reading; the wait has no limit, as the default of 30 seconds could cut
    // off a large size.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (child.exitCode() != 0 || lines.isEmpty()) {
        QTextStream(stderr) << "measurement failed: " << arguments.join(QLatin1Char(' ')) << '\n';
        return {};
    }
    // Only the last line counts, so a measurement may print other things before its figures.
    return lines.last().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

double wholeProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Output is discarded by the system, so a long listing is not slowed by a reader at this end.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // A program that cannot start, crashes or exits with an error gives -1, which no real time can
    // be.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

void printRow(const QStringList &cells)
{
    QTextStream(stdout) << "| " << cells.join(QStringLiteral(" | ")) << " |\n";
}

QString benchFolder(const QStringList &arguments)
{
    const QString folder = arguments.size() == 3 && arguments.at(1) == QLatin1String("--dir")
                               ? arguments.at(2)
                               : QDir::temp().filePath(QStringLiteral("tavrisk-bench"));
    // Nothing is deleted from the folder afterwards, so the databases in it are found again by the
    // next run.
    QDir().mkpath(folder);
    return folder;
}

int runBenchmark(int argc, char *argv[], const std::function<int(const QStringList &)> &one,
                 const std::function<int(const QString &folder)> &all)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // An exception becomes exit code 1, which measureInChild in the parent takes as a failed
    // measurement. The arguments after --one are passed on without it: "--one run x.db" arrives as
    // run and x.db.
    try {
        if (args.size() >= 2 && args.at(1) == QLatin1String("--one"))
            return one(args.mid(2));
        return all(benchFolder(args));
    } catch (const std::exception &e) {
        QTextStream(stderr) << e.what() << '\n';
        return 1;
    }
}

bool runQuietly(const QString &program, const QStringList &arguments, QByteArray *out)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(-1);
    // The output is handed over even when the program failed; out may be null when nobody wants
    // it.
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QTextStream(stderr) << program << ' ' << arguments.join(u' ') << ": " << p.readAllStandardError() << '\n';
        return false;
    }
    return true;
}

double peakMbOf(const QStringList &command)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-f"), QStringLiteral("%M")} + command);
    p.waitForFinished(-1);
    // With %M, time writes the peak in kilobytes to standard error after anything the command
    // wrote there, so the last line is the figure: 51200 becomes 50 MB.
    const QList<QByteArray> lines = p.readAllStandardError().trimmed().split('\n');
    return lines.isEmpty() ? -1 : lines.last().toDouble() / 1024;
}

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // With three values this is the one at index 1; with an even number it is the upper of the
    // middle two, not their mean.
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

QString seconds(double s)
{
    return QString::number(s, 'f', 3);
}

QString ratio(double a, double b)
{
    return QString::number(a / b, 'f', 2);
}

namespace {

const QString kServerDir = QStringLiteral("/tmp/tavrisk-bench-pg");
const QString kPgCluster = QStringLiteral(TAVRISK_SOURCE_DIR "/scripts/pgcluster");

} // namespace

Server::Server()
{
    // The result is kept instead of thrown, so that the object is complete and its destructor
    // calls stop even after a start that failed halfway.
    m_started = runQuietly(kPgCluster, {QStringLiteral("start"), kServerDir});
}

Server::~Server()
{
    QProcess::execute(kPgCluster, {QStringLiteral("stop"), kServerDir});
}

int runOnServer(int argc, char *argv[], const std::function<int(const QString &folder)> &all)
{
    // Server benchmarks time whole commands and have no measurement of their own to run in a
    // child, so --one is answered with an error code.
    return runBenchmark(
        argc, argv, [](const QStringList &) { return 2; },
        [&](const QString &folder) {
            // Lives only in this function: the cluster is stopped when all returns and also when
            // it throws, before runBenchmark turns the exception into an exit code.
            const Server server;
            return server.started() ? all(folder) : 1;
        });
}

QString location(const QString &database, const QString &user)
{
    // The host is a folder, which PostgreSQL's client library takes as the place of a Unix socket,
    // so no network port is involved.
    return QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(database, kServerDir, user);
}

bool psql(const QString &database, const QString &sql, const QString &user)
{
    // ON_ERROR_STOP makes psql end with a non-zero code on an SQL error, which is how runQuietly
    // learns of it.
    return runQuietly(QStringLiteral("psql"), {QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), location(database, user),
                                               QStringLiteral("-c"), sql});
}

double median(const QList<QStringList> &runs, int column)
{
    // Needs at least one run, unlike medianOf, which answers -1 for none. A run too short to have
    // the column counts as 0, so callers check the sizes first.
    QList<double> values;
    for (const QStringList &r : runs)
        values << r.value(column).toDouble();
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace bench
