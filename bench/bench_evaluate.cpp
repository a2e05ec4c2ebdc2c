// The evaluation run against the old program's literal algorithm and against
// one set-based UPDATE written by hand in SQL, on generated databases.
//
//   bench_evaluate [--dir FOLDER]      prints the table; databases are kept in FOLDER
//
// Every measurement runs in its own child process (peak memory is its own).

#include "common.h"
#include "store/base/schema.h"

#include "evaluation/rules.h"
#include "evaluation/run.h"
#include "store/database.h"
#include "store/records/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>

namespace {

// Fills the two grade columns of dat in several ways, each on its own copy of one generated
// database, and prints their times and ratios. main gives bench::runBenchmark two callbacks: one
// measures a single mode in a child process, the other builds the table and starts those children
// with --one. A child answers with a line of numbers, which the table reads by position. After the
// last round, differences compares the copies graded by the program, by the SQL and by the whole
// command. The cut-off is shared by all of these except the SQL, which spells out its year and
// month.
const QString kCutoff = QStringLiteral("2007-4-1");

// The old program's algorithm: one lookup query per step, each row saved on its own.
void literalRun(store::Session &session)
{
    store::RecordSet &children = session.children();
    store::RecordSet &lookup = session.normLookup();
    // One lookup: the norm table to read, the column measured, and the column that takes the
    // grade.
    struct Step
    {
        QString table, measure, grade;
    };
    const QList<Step> boys{{QStringLiteral("bz"), QStringLiteral("体重"), QStringLiteral("体重评价")},
                           {QStringLiteral("bg"), QStringLiteral("身高"), QStringLiteral("身高评价")}};
    const QList<Step> girls{{QStringLiteral("gz"), QStringLiteral("体重"), QStringLiteral("体重评价")},
                            {QStringLiteral("gg"), QStringLiteral("身高"), QStringLiteral("身高评价")}};
    for (children.first(); !children.atEnd(); children.next()) {
        // A birth is stored as year and month only, so a first day is added to make a full date:
        // 2003-9 becomes 2003-9-1.
        const double birth = evaluation::parseDate(children.field(QStringLiteral("出生年月")).text() + QStringLiteral("-1"));
        evaluation::Age age;
        evaluation::ageBetween(birth, evaluation::parseDate(kCutoff), age);
        const QString key = store::schema::ageKey(age.years, age.months);
        const QString sex = children.field(QStringLiteral("性别")).text();
        // A child whose sex is neither 男 nor 女 gets an empty list of steps and keeps its grades as
        // they were.
        for (const Step &step : sex == QStringLiteral("男") ? boys : sex == QStringLiteral("女") ? girls : QList<Step>{}) {
            // The query is set and opened anew for each step, so a child costs two lookups, weight
            // and then height, and 10000 children cost up to 20000.
            lookup.setSql(QStringLiteral("select * from %1 where 岁月='%2'").arg(step.table, key));
            lookup.open();
            const double x = lookup.field(QStringLiteral("X")).number();
            const double sd = lookup.field(QStringLiteral("SD")).number();
            const double s = evaluation::score(children.field(step.measure).number(), x, sd);
            children.edit();
            children.field(step.grade).setText(evaluation::grade(s));
        }
    }
}

// What a database user could write: norms indexed by (sex, key), the age key
// computed in SQL (births fall on the 1st, so no day borrow), one UPDATE.
void setBasedUpdate(store::Database &db)
{
    // The temporary table, its index and the UPDATE share one transaction, so the file is
    // committed once.
    db.begin();
    // Gathers the four norm tables into one, with m telling weight (w) from height (h). The
    // min(rowid) filter keeps the first row of each age; a repeated age would make the unique
    // index below fail.
    db.exec(QStringLiteral(
        "CREATE TEMP TABLE norm AS "
        "SELECT '男' AS sex, 'w' AS m, 岁月 AS key, X, SD FROM bz WHERE rowid IN (SELECT min(rowid) FROM bz GROUP BY 岁月) "
        "UNION ALL SELECT '男', 'h', 岁月, X, SD FROM bg WHERE rowid IN (SELECT min(rowid) FROM bg GROUP BY 岁月) "
        "UNION ALL SELECT '女', 'w', 岁月, X, SD FROM gz WHERE rowid IN (SELECT min(rowid) FROM gz GROUP BY 岁月) "
        "UNION ALL SELECT '女', 'h', 岁月, X, SD FROM gg WHERE rowid IN (SELECT min(rowid) FROM gg GROUP BY 岁月)"));
    // The UPDATE looks up norms by exactly these three columns, twice for each child; being
    // unique, the index gives at most one norm per lookup, so the joins cannot multiply children.
    db.exec(QStringLiteral("CREATE UNIQUE INDEX temp.norm_key ON norm (sex, m, key)"));
    // arg() replaces every %1 at once, so one call fills all five comparisons. A score on a
    // boundary takes the grade nearer the middle: -2 is 中下, -1 is 中一, 1 is 中十 and 2 is 中上.
    const QString grade = QStringLiteral(
        "CASE WHEN %1 < -2 THEN '下' WHEN %1 < -1 THEN '中下' WHEN %1 < 0 THEN '中一' "
        "WHEN %1 <= 1 THEN '中十' WHEN %1 <= 2 THEN '中上' ELSE '上' END");
    // The key is years followed by months at the cut-off, whose 2007 and 4 are written in here and
    // must change along with kCutoff. Born 2003-2: 4 - 2 is not negative, so 4 years and 2 months
    // give 42. Born 2003-9: 4 - 9 is negative, so a year is borrowed, 2006 - 2003 and 16 - 9,
    // giving 37. A missing measurement counts as 0, and rounding to 9 places keeps floating-point
    // noise from pushing a score over a boundary. The inner joins leave out a child without a norm
    // for its age.
    db.exec(QStringLiteral(
                "UPDATE dat SET 体重评价 = g.wg, 身高评价 = g.hg FROM ("
                " SELECT s.id, %1 AS wg, %2 AS hg FROM ("
                "  SELECT a.id, round((a.w - nw.X) / nw.SD, 9) AS ws, round((a.h - nh.X) / nh.SD, 9) AS hs FROM ("
                "   SELECT 编号 AS id, 性别 AS sex, coalesce(体重, 0) AS w, coalesce(身高, 0) AS h,"
                "    CASE WHEN 4 - bm < 0 THEN (2006 - by) || (16 - bm) ELSE (2007 - by) || (4 - bm) END AS key"
                "   FROM (SELECT 编号, 性别, 体重, 身高, CAST(出生年月 AS INTEGER) AS by,"
                "         CAST(substr(出生年月, instr(出生年月, '-') + 1) AS INTEGER) AS bm FROM dat"
                "         WHERE 性别 IN ('男', '女'))) a"
                "  JOIN norm nw ON nw.sex = a.sex AND nw.m = 'w' AND nw.key = a.key"
                "  JOIN norm nh ON nh.sex = a.sex AND nh.m = 'h' AND nh.key = a.key) s"
                ") g WHERE dat.编号 = g.id")
                .arg(grade.arg(QStringLiteral("s.ws")), grade.arg(QStringLiteral("s.hs"))));
    db.commit();
}

// The floor: what writing both grades of every row costs in this file
// format, one plain UPDATE in one transaction, nothing computed.
void writeFloor(store::Database &db)
{
    db.begin();
    db.exec(QStringLiteral("UPDATE dat SET 体重评价 = '中十', 身高评价 = '中上'"));
    db.commit();
}

int measureOne(const QString &mode, const QString &path)
{
    // Prints: seconds in all, seconds of the run alone (after opening), peak MB.
    QElapsedTimer timer;
    timer.start();
    // Stays 0 for the two SQL modes, which therefore print the same figure for the whole and for
    // the run alone.
    double opened = 0;
    // The database or session lives inside its branch, so closing it falls within the total taken
    // below.
    if (mode == QLatin1String("sql") || mode == QLatin1String("floor")) {
        store::Database db(path);
        if (mode == QLatin1String("sql"))
            setBasedUpdate(db);
        else
            writeFloor(db);
    } else {
        store::Session session;
        session.open(path);
        opened = double(timer.nsecsElapsed()) / 1e9;
        // Any mode name not tested for ends up in the literal run.
        if (mode == QLatin1String("program"))
            evaluation::evaluateChildren(session.children(), session.normLookup(), kCutoff);
        else
            literalRun(session);
    }
    const double all = double(timer.nsecsElapsed()) / 1e9;
    // The order matters, as the table reads by position: 0 the total, 1 the total less opening, 2
    // the peak. A total of 1.5 with 0.4 spent opening prints 1.5 and 1.1.
    QTextStream(stdout) << all << ' ' << all - opened << ' ' << bench::peakMb() << '\n';
    return 0;
}

// Rows whose grades differ between two databases.
int differences(const QString &a, const QString &b)
{
    store::Database db(a);
    // The second file is attached beside the first so that one query can join both; binding its
    // path spares any quoting.
    QSqlQuery attach = db.prepare(QStringLiteral("ATTACH DATABASE ? AS other"));
    attach.bindValue(0, b);
    db.exec(attach);
    // IS NOT treats NULL as a value, so a grade against no grade counts, where <> would drop the
    // row. The last condition also counts rows without a weight grade in the first file, or two
    // runs that graded nothing would pass as equal. Children found in only one file are not seen
    // by the join.
    QSqlQuery q = db.prepare(QStringLiteral(
        "SELECT count(*) FROM dat x JOIN other.dat y ON x.编号 = y.编号 "
        "WHERE x.体重评价 IS NOT y.体重评价 OR x.身高评价 IS NOT y.身高评价 OR x.体重评价 IS NULL"));
    db.exec(q);
    q.next();
    return q.value(0).toInt();
}

} // namespace

int main(int argc, char *argv[])
{
    return bench::runBenchmark(
        argc, argv, [](const QStringList &a) { return a.size() == 2 ? measureOne(a.at(0), a.at(1)) : 2; },
        [](const QString &folder) {
            QTextStream(stdout) << "Evaluation run, cut-off " << kCutoff << " (seconds, peak MB; each in its own process)\n\n";
            bench::printRow({QStringLiteral("children"), QStringLiteral("(a) program: open + run"), QStringLiteral("(a) run alone"),
                             QStringLiteral("(b) literal"), QStringLiteral("(c) set-based UPDATE"), QStringLiteral("(d) floor: plain UPDATE"),
                             QStringLiteral("a/c"), QStringLiteral("a run alone/d"), QStringLiteral("b/a"), QStringLiteral("peak MB (a)"),
                             QStringLiteral("(e) whole command: tavrisk evaluate"), QStringLiteral("(f) whole floor: sqlite3 UPDATE"),
                             QStringLiteral("e/f"), QStringLiteral("grades a = c = e")});
            // Thirteen right-aligned columns of figures, then the column of the verdict: fourteen,
            // as in the header.
            QStringList alignment(13, QStringLiteral("---:"));
            alignment << QStringLiteral("---");
            bench::printRow(alignment);
            for (const int n : {10000, 100000, 1000000}) {
                const QString base = QDir(folder).filePath(QStringLiteral("children-%1.db").arg(n));
                bench::generate(base, n);
                QList<QStringList> program, sql, floor, whole;
                // Declared outside the rounds because the copies of the last round are compared
                // after the loop.
                QString a, c, e;
                for (int round = 0; round < 3; ++round) {
                    // The whole processes, as a user waits for them: the program's
                    // command against the sqlite3 shell running the floor's UPDATE.
                    e = bench::copyOf(base, QStringLiteral("e.db"));
                    const double te = bench::wholeProcess(QStringLiteral(TAVRISK_BINARY),
                                                   {QStringLiteral("evaluate"), QStringLiteral("--database"), e, QStringLiteral("--cutoff"), kCutoff});
                    const QString f = bench::copyOf(base, QStringLiteral("f.db"));
                    const double tf = bench::wholeProcess(QStringLiteral("sqlite3"),
                                                   {f, QStringLiteral("BEGIN; UPDATE dat SET 体重评价 = '中十', 身高评价 = '中上'; COMMIT;")});
                    // A negative time means the command failed, and the benchmark stops rather
                    // than print a false ratio.
                    if (te < 0 || tf < 0)
                        return 1;
                    // Kept as text in the shape a child's answer has, so that bench::median can
                    // take column 0 for the program and 1 for the shell.
                    whole << QStringList{QString::number(te), QString::number(tf)};
                    a = bench::copyOf(base, QStringLiteral("a.db"));
                    program << bench::measureInChild({QStringLiteral("--one"), QStringLiteral("program"), a});
                    const QString d = bench::copyOf(base, QStringLiteral("d.db"));
                    floor << bench::measureInChild({QStringLiteral("--one"), QStringLiteral("floor"), d});
                    c = bench::copyOf(base, QStringLiteral("c.db"));
                    sql << bench::measureInChild({QStringLiteral("--one"), QStringLiteral("sql"), c});
                    // A child that fails does not deliver its three numbers.
                    if (program.last().size() < 3 || sql.last().size() < 3 || floor.last().size() < 3)
                        return 1;
                }
                QStringList literal;
                // The literal algorithm runs once, at the smallest size, so its figure is a single
                // time and not a median; the other sizes print a dash.
                if (n == 10000) {
                    const QString b = bench::copyOf(base, QStringLiteral("b.db"));
                    literal = bench::measureInChild({QStringLiteral("--one"), QStringLiteral("literal"), b});
                }
                const double ta = bench::median(program, 0), tRun = bench::median(program, 1), tc = bench::median(sql, 0), td = bench::median(floor, 0);
                const double tb = literal.isEmpty() ? 0 : literal.at(0).toDouble();
                // Two counts added together: a child that differs in both comparisons counts
                // twice, so 2 rows may be one child.
                const int diff = differences(a, c) + differences(a, e);
                bench::printRow({QString::number(n), QString::number(ta, 'f', 3), QString::number(tRun, 'f', 3),
                                 literal.isEmpty() ? QStringLiteral("—") : QString::number(tb, 'f', 3), QString::number(tc, 'f', 3),
                                 QString::number(td, 'f', 3), QString::number(ta / tc, 'f', 2), QString::number(tRun / td, 'f', 2),
                                 literal.isEmpty() ? QStringLiteral("—") : QString::number(tb / ta, 'f', 0),
                                 QString::number(bench::median(program, 2), 'f', 0), QString::number(bench::median(whole, 0), 'f', 3),
                                 QString::number(bench::median(whole, 1), 'f', 3),
                                 QString::number(bench::median(whole, 0) / bench::median(whole, 1), 'f', 2),
                                 diff == 0 ? QStringLiteral("yes") : QStringLiteral("NO: %1 rows").arg(diff)});
            }
            return 0;
        });
}
