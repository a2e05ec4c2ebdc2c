// The health-check report beside the evaluation run over the same children,
// and beside what a database user could do otherwise: one GROUP BY query
// that reads the same columns, days and kept check-ups and counts per class
// what the round took (the floor of reading them; it classifies nothing).
// The whole command (tavrisk report --output FILE.csv) with its peak memory,
// which is to stay flat in the number of children.
//
//   bench_report [--dir FOLDER]      prints the table; databases are kept in FOLDER
//
// Every measurement runs in its own child process (peak memory is its own).

#include "common.h"

#include "evaluation/report.h"
#include "evaluation/run.h"
#include "store/database.h"
#include "store/upgrade.h"
#include "store/records/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

const QString kCutoff = QStringLiteral("2007-4-1");
// The last check-up kept before the cut-off: the round begins the day after.
const QString kLastKept = QStringLiteral("2006-10-01");
const QString kRoundStart = QStringLiteral("2006-10-02");

int measureOne(const QString &mode, const QString &path)
{
    // Prints: seconds in all, peak MB, children to follow up (report) or 0.
    QElapsedTimer timer;
    timer.start();
    qint64 followUps = 0;
    if (mode == QLatin1String("floor")) {
        store::Database db(path);
        // The round's first day as the report finds it: after the latest check-up kept.
        const QString first = db.value(QStringLiteral("SELECT date(max(date), '+1 day') FROM checkups WHERE date < '2007-04-01'")).toString();
        QSqlQuery q = db.prepare(QStringLiteral(
            "SELECT 班级, count(*), sum(体重 > 0 AND 身高 > 0 AND (c.growth_day IS NULL OR c.growth_day >= :f)), "
            "sum(CAST(血色素 AS REAL) < 110 AND (c.haemoglobin_day IS NULL OR c.haemoglobin_day >= :f)), "
            "sum((CAST(视力左 AS REAL) < 4.9 OR CAST(视力右 AS REAL) < 4.9) AND (c.vision_day IS NULL OR c.vision_day >= :f)), "
            "sum(length(出生年月) + length(性别)), sum(c.decayed_teeth > 0 AND (c.teeth_day IS NULL OR c.teeth_day >= :f)), "
            "sum(c.hearing = '未通过' AND (c.hearing_day IS NULL OR c.hearing_day >= :f)), sum(体重 - k.weight > 0.2), sum(身高 - k.height > 0) "
            "FROM dat LEFT JOIN child_checks c ON c.child_id = 编号 LEFT JOIN checkups k ON k.child_id = 编号 AND k.date < '2007-04-01' "
            "GROUP BY 班级"));
        q.bindValue(QStringLiteral(":f"), first);
        db.exec(q);
        while (q.next()) {
        }
    } else {
        store::Session session;
        session.open(path);
        if (mode == QLatin1String("run")) {
            evaluation::evaluateChildren(session.children(), session.normLookup(), kCutoff);
        } else {
            const evaluation::Reference reference = evaluation::readReference(*session.database(), kCutoff);
            evaluation::makeHealthReport(session.children(), reference, kCutoff, [&](const evaluation::FollowUp &) { ++followUps; });
        }
    }
    QTextStream(stdout) << double(timer.nsecsElapsed()) / 1e9 << ' ' << bench::peakMb() << ' ' << followUps << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    return bench::runBenchmark(
        argc, argv, [](const QStringList &a) { return a.size() == 2 ? measureOne(a.at(0), a.at(1)) : 2; },
        [](const QString &folder) {
            QTextStream(stdout) << "Health-check report, cut-off " << kCutoff << ", round from " << kRoundStart
                                << " (seconds with opening, peak MB; each in its own process, median of 3)\n\n";
            bench::printRow({QStringLiteral("children"), QStringLiteral("(a) report"), QStringLiteral("(b) evaluation run"),
                             QStringLiteral("(c) floor: GROUP BY"), QStringLiteral("a/b"), QStringLiteral("a/c"), QStringLiteral("peak MB (a)"),
                             QStringLiteral("peak MB (b)"), QStringLiteral("to follow up"),
                             QStringLiteral("(d) whole command: tavrisk report"), QStringLiteral("d/c"), QStringLiteral("peak MB (d)")});
            bench::printRow(QStringList(12, QStringLiteral("---:")));
            for (const int n : {10000, 100000, 1000000}) {
                const QString base = QDir(folder).filePath(QStringLiteral("report-%1.db").arg(n));
                bench::generate(base, n);
                {
                    // Haemoglobin, vision, teeth and hearing as a check-up records them,
                    // each group dated: one child in ten was not weighed this round, the
                    // blood test and the eyes came on days of their own, the hearing was
                    // screened last round; every child's check-up of the round before kept.
                    store::Database db(base);
                    store::upgradeSchema(db);
                    db.exec(QStringLiteral("UPDATE dat SET 血色素 = CAST(100 + 编号 % 40 AS TEXT), 视力左 = '4.9', "
                                           "视力右 = CASE WHEN 编号 % 7 = 0 THEN '4.7' ELSE '5.0' END"));
                    db.exec(QStringLiteral("DELETE FROM child_checks"));
                    db.exec(QStringLiteral("INSERT INTO child_checks (child_id, decayed_teeth, hearing, growth_day, haemoglobin_day, vision_day, "
                                           "teeth_day, hearing_day) SELECT 编号, 编号 % 5, CASE WHEN 编号 % 9 = 0 THEN '未通过' ELSE '通过' END, "
                                           "CASE WHEN 编号 % 10 = 0 THEN '2006-09-20' ELSE '2007-03-20' END, '2007-03-25', '2007-03-27', "
                                           "'2007-03-20', '2006-09-22' FROM dat"));
                    db.exec(QStringLiteral("DELETE FROM checkups"));
                    db.exec(QStringLiteral("INSERT INTO checkups (child_id, date, weight, height, growth_day) "
                                           "SELECT 编号, '%1', 体重 - 0.3, 身高 - 2, '2006-09-20' FROM dat WHERE 体重 > 1 AND 身高 > 1")
                                .arg(kLastKept));
                }
                QList<QStringList> report, run, floor;
                QList<double> whole;
                const QStringList command{QStringLiteral("report"), QStringLiteral("--database"), base, QStringLiteral("--cutoff"), kCutoff,
                                          QStringLiteral("--output"), QDir(folder).filePath(QStringLiteral("report.csv"))};
                for (int round = 0; round < 3; ++round) {
                    whole << bench::wholeProcess(QStringLiteral(TAVRISK_BINARY), command);
                    if (whole.last() < 0)
                        return 1;
                    report << bench::measureInChild({QStringLiteral("--one"), QStringLiteral("report"), base});
                    run << bench::measureInChild({QStringLiteral("--one"), QStringLiteral("run"), bench::copyOf(base, QStringLiteral("b.db"))});
                    floor << bench::measureInChild({QStringLiteral("--one"), QStringLiteral("floor"), base});
                    if (report.last().size() < 3 || run.last().size() < 3 || floor.last().size() < 3)
                        return 1;
                }
                const double ta = bench::median(report, 0), tb = bench::median(run, 0), tc = bench::median(floor, 0);
                bench::printRow({QString::number(n), QString::number(ta, 'f', 3), QString::number(tb, 'f', 3), QString::number(tc, 'f', 3),
                                 QString::number(ta / tb, 'f', 2), QString::number(ta / tc, 'f', 2), QString::number(bench::median(report, 1), 'f', 0),
                                 QString::number(bench::median(run, 1), 'f', 0), report.last().at(2), bench::seconds(bench::medianOf(whole)),
                                 bench::ratio(bench::medianOf(whole), tc),
                                 QString::number(bench::peakMbOf(QStringList{QStringLiteral(TAVRISK_BINARY)} + command), 'f', 0)});
            }
            return 0;
        });
}
