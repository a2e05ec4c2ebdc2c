// What the program does when the file lets it down: a full disk, a file
// made read-only, moved away or damaged, a second program on the same file,
// a kill in the middle of a run or an import. Saved rows stay saved, a
// failure has a clear message, and every child is graded wholly or not at all.
#include "support.h"

#include "evaluation/run.h"
#include "store/records/recordset.h"
#include "store/normsets.h"
#include "store/records/session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

using namespace testsupport;

namespace {

// On this date the children of makeDistrict() are 28 to 63 months old: the latest birth month is
// 2004-12, the earliest 2002-1.
const QString kCutoff = QStringLiteral("2007-4-1");

// A database with the bundled norms and n children, births 2002-2004,
// weights and heights such children can have.
QString makeDistrict(const QTemporaryDir &dir, int n, const QString &name = QStringLiteral("dat.db"))
{
    const QString path = dir.filePath(name);
    store::createDatabase(path, QStringLiteral("cn2009"), false);
    store::Database db(path);
    // One statement writes all rows, with i counting from 1 to n. Row i = 1, for example, is a
    // girl born 2003-2 with 15 kg and 97 cm. arg() fills in only %1: the other % signs have a
    // space after them and stay SQL's remainder. Because the count starts at 1, an n below 1 still
    // gives one row.
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) "
                           "SELECT '小一班', 'c' || i, CASE i % 2 WHEN 0 THEN '男' ELSE '女' END, "
                           "(2002 + i % 3) || '-' || (1 + i % 12), 12 + 2 * (2 - i % 3) + i % 5, 88 + 8 * (2 - i % 3) + i % 10 FROM n")
                .arg(n));
    return path;
}

QVariant single(const QString &path, const QString &sql)
{
    store::Database db(path);
    QSqlQuery q = db.prepare(sql);
    db.exec(q);
    q.next();
    return q.value(0);
}

// Every child graded wholly or not at all, and the file sound.
void checkConsistent(const QString &path)
{
    QCOMPARE(single(path, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // Counts rows with exactly one of the two grades missing. This fits the children of
    // makeDistrict(), who have both a weight and a height.
    QCOMPARE(single(path, QStringLiteral("SELECT count(*) FROM dat WHERE (体重评价 IS NULL) <> (身高评价 IS NULL)")).toInt(), 0);
}

// An empty string means that no store::Error was thrown. The run's summary is dropped, so children
// left ungraded without an error must be found with a query.
QString run(store::Session &session)
{
    try {
        evaluation::evaluateChildren(session.children(), session.normLookup(), kCutoff);
    } catch (const store::Error &e) {
        return e.message();
    }
    return QString();
}

} // namespace

// The slots share no members: each builds its own database, so they can run alone or in any order.
class FaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void diskFull_whileSavingARow_keepsItForLater()
    {
        TempDatabase file;
        file.addChildren({{QStringLiteral("小一班"), QStringLiteral("甲")}});
        store::Database db(file.path());
        store::RecordSet set(&db, QStringLiteral("ADOQuery5"));
        set.setSql(QStringLiteral("select * from dat"));
        set.open();
        // SQLite does not lower this limit below the size the file already has, so 1 allows no
        // page beyond the present ones. The limit belongs to this connection, the one the record
        // set writes through.
        db.exec(QStringLiteral("PRAGMA max_page_count = 1")); // no room to grow: a full disk
        set.append();
        // 20000 bytes need several new pages; a short name could fit into free space in an
        // existing page and be saved.
        set.field(QStringLiteral("姓名")).setText(QString(20000, QLatin1Char('x')));
        const QString message = failureOf([&] { set.post(); });
        QVERIFY2(message.startsWith(QStringLiteral("ADOQuery5: 磁盘已满")), qPrintable(message));
        // The second post() below relies on this: nothing is typed again before it.
        QCOMPARE(set.state(), store::RecordSet::State::Insert);
        QCOMPARE(file.column(QStringLiteral("SELECT count(*) FROM dat")), QVariantList{1});
        db.exec(QStringLiteral("PRAGMA max_page_count = 1000000"));
        set.post();
        QCOMPARE(file.column(QStringLiteral("SELECT count(*) FROM dat")), QVariantList{2});
    }

    void diskFull_duringARun_keepsEveryChildWholeOrUntouched()
    {
        QTemporaryDir dir;
        const QString path = makeDistrict(dir, 20000);
        store::Session session;
        session.open(path);
        const int pages = single(path, QStringLiteral("PRAGMA page_count")).toInt();
        // Three spare pages are far too few for the grades of 20000 children, so the run fails
        // while writing.
        session.database()->exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 3));
        const QString message = run(session);
        QVERIFY2(message.contains(QStringLiteral("磁盘已满")), qPrintable(message));
        checkConsistent(path);
        const int graded = single(path, QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NOT NULL")).toInt();
        // How many were graded before the failure is left open, none included; checkConsistent()
        // has already shown that no child has only one grade.
        QVERIFY(graded < 20000);
        // Room again: the next run completes.
        session.database()->exec(QStringLiteral("PRAGMA max_page_count = 1000000"));
        // Drops an edit the failed run may have left open, before the same record set is run over
        // again.
        session.children().cancel();
        QCOMPARE(run(session), QString());
        QCOMPARE(single(path, QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NULL")).toInt(), 0);
    }

    void readOnly_duringARun_changesNothing()
    {
        QTemporaryDir dir;
        const QString path = makeDistrict(dir, 1000);
        store::Session session;
        session.open(path);
        // Makes the connection refuse writes without touching the file's permissions, so it also
        // holds for root, whom permissions do not stop.
        session.database()->exec(QStringLiteral("PRAGMA query_only = 1"));
        const QString message = run(session);
        QVERIFY2(message.contains(QStringLiteral("只读")), qPrintable(message));
        QCOMPARE(single(path, QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NOT NULL")).toInt(), 0);
    }

    void fileMovedAway_whileOpen_saveFailsClearly()
    {
        QTemporaryDir dir;
        const QString path = makeDistrict(dir, 10);
        store::Session session;
        session.open(path);
        // On Unix an open file stays usable under its new name, so a write could land in
        // elsewhere.db unnoticed; the save has to see that the path no longer leads there.
        QVERIFY(QFile::rename(path, dir.filePath(QStringLiteral("elsewhere.db"))));
        store::RecordSet &children = session.children();
        children.edit();
        children.field(QStringLiteral("姓名")).setText(QStringLiteral("新"));
        const QString message = failureOf([&] { children.post(); });
        QVERIFY2(message.contains(QStringLiteral("移走或删除")), qPrintable(message));
        QCOMPARE(children.state(), store::RecordSet::State::Edit);
    }

    void damagedFile_failsClearly_neverCrashes_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << QStringLiteral("truncate");
        QTest::newRow("random bytes in the middle") << QStringLiteral("scribble");
    }
    void damagedFile_failsClearly_neverCrashes()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        const QString path = makeDistrict(dir, 5000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        if (damage == QLatin1String("truncate")) {
            // The header on the first page still gives the full number of pages, so the file now
            // refers to pages that are gone.
            QVERIFY(file.resize(size / 2));
        } else {
            // Over the start of pages (their headers and cell pointers), where
            // the damage is the file's structure, not a value that may still read.
            QRandomGenerator random(42);
            constexpr qint64 kPage = 4096;
            // Starts on the page boundary at or below a quarter of the file, past the first page
            // and its header. For 100 pages that is page 25, and the step is 12 + 1 = 13: pages
            // 25, 38, 51, 64, 77 and 90. The + 1 keeps the step above zero for a small file, where
            // the loop would not end.
            for (qint64 at = size / 4 / kPage * kPage; at < size; at += (size / 8 / kPage + 1) * kPage) {
                file.seek(at);
                QByteArray junk(512, Qt::Uninitialized);
                for (char &c : junk)
                    c = char(random.bounded(256));
                file.write(junk);
            }
        }
        file.close();
        QString message;
        // The damage may show in open(), which throws, in run(), which returns the message, or
        // only in the sort. If none of them meets it, the message stays empty and the check below
        // fails.
        try {
            store::Session session;
            session.open(path);
            message = run(session);
            if (message.isEmpty())
                session.children().setSort(QStringLiteral("姓名 ASC"));
        } catch (const store::Error &e) {
            message = e.message();
        }
        QVERIFY2(message.contains(QStringLiteral("损坏")), qPrintable(message));
    }

    void secondProgram_waitsThenFailsClearly_neitherSaveHalfApplied()
    {
        QTemporaryDir dir;
        const QString path = makeDistrict(dir, 3);
        // Both sessions are open before either changes child 1, so the second one's copy of the
        // name goes out of date.
        store::Session first, second;
        first.open(path);
        second.open(path);
        first.children().beginBatch(); // the first program is saving
        first.children().edit();
        first.children().field(QStringLiteral("姓名")).setText(QStringLiteral("甲"));
        first.children().post();
        second.children().edit();
        second.children().field(QStringLiteral("姓名")).setText(QStringLiteral("乙"));
        QElapsedTimer waited;
        waited.start();
        const QString message = failureOf([&] { second.children().post(); });
        // Shows that the second save waited for the lock instead of giving up at once.
        QVERIFY(waited.elapsed() >= 4000);
        QVERIFY2(message.contains(QStringLiteral("正被另一个程序使用")), qPrintable(message));
        first.children().endBatch();
        QCOMPARE(single(path, QStringLiteral("SELECT 姓名 FROM dat WHERE 编号 = 1")).toString(), QStringLiteral("甲"));
        // Tried again, the save finds the first program's name there: never
        // written over unseen; once seen, it is.
        QVERIFY(failureOf([&] { second.children().post(); }).contains(QStringLiteral("已被其他人改为“甲”")));
        QCOMPARE(second.children().field(QStringLiteral("姓名")).text(), QStringLiteral("乙"));
        // Ends the edit that began on the old name; the next one begins after 甲 was reported, so
        // its post() is no conflict.
        second.children().cancel();
        second.children().edit();
        second.children().field(QStringLiteral("姓名")).setText(QStringLiteral("乙"));
        second.children().post();
        QCOMPARE(single(path, QStringLiteral("SELECT 姓名 FROM dat WHERE 编号 = 1")).toString(), QStringLiteral("乙"));
    }

    void killedAtRandom_manyTimes_runsImportsAndNewFiles()
    {
        QTemporaryDir dir;
        const QString district = makeDistrict(dir, 100000, QStringLiteral("district.db"));
        QRandomGenerator random(7);
        int killedMidway = 0;
        for (int round = 0; round < 8; ++round) {
            const QString path = dir.filePath(QStringLiteral("round.db"));
            // QFile::copy() does not overwrite, so the previous round's file has to go first.
            QFile::remove(path);
            QVERIFY(QFile::copy(district, path));
            QProcess p;
            p.start(QStringLiteral(TAVRISK_BINARY), {QStringLiteral("evaluate"), QStringLiteral("--database"), path,
                                                      QStringLiteral("--cutoff"), kCutoff});
            QVERIFY(p.waitForStarted());
            QThread::msleep(50 + random.bounded(400));
            p.kill();
            p.waitForFinished();
            // Adds 1 only if the kill ended the process; a run that finished earlier exits
            // normally. Without one real interruption the rounds would prove nothing, hence the
            // check after the loop.
            killedMidway += p.exitStatus() == QProcess::CrashExit;
            checkConsistent(path);
            QCOMPARE(single(path, QStringLiteral("SELECT count(*) FROM dat")).toInt(), 100000);
            const int graded = single(path, QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NOT NULL")).toInt();
            // Stricter than checkConsistent(): the run's grades are all there or none is.
            QVERIFY(graded == 0 || graded == 100000);
        }
        QVERIFY(killedMidway > 0);

        // A new database is there whole or not at all.
        for (int round = 0; round < 8; ++round) {
            const QString target = dir.filePath(QStringLiteral("new.db"));
            QFile::remove(target);
            QProcess p;
            p.start(QStringLiteral(TAVRISK_BINARY), {QStringLiteral("init"), target, QStringLiteral("--demo")});
            QVERIFY(p.waitForStarted());
            QThread::usleep(random.bounded(30000));
            p.kill();
            p.waitForFinished();
            // No file is a right outcome too: the kill came before the database appeared under its
            // name.
            if (QFile::exists(target)) {
                QCOMPARE(single(target, QStringLiteral("SELECT count(*) FROM bz")).toInt(), 96);
                QCOMPARE(single(target, QStringLiteral("SELECT count(*) FROM dat")).toInt(), 36);
            }
        }

        const QString mdb = QStringLiteral(TAVRISK_FIXTURES "/dat.mdb");
        for (int round = 0; round < 8; ++round) {
            const QString target = dir.filePath(QStringLiteral("imported.db"));
            QFile::remove(target);
            QProcess p;
            p.start(QStringLiteral(TAVRISK_BINARY), {QStringLiteral("import-access"), mdb, QStringLiteral("--database"), target});
            QVERIFY(p.waitForStarted());
            QThread::usleep(random.bounded(20000));
            p.kill();
            p.waitForFinished();
            if (QFile::exists(target)) {
                // The sample file's 40 children; the classes in tst_legacyfile.cpp list them as 编号
                // 1 to 41 without 21.
                QCOMPARE(single(target, QStringLiteral("SELECT count(*) FROM dat")).toInt(), 40);
                QCOMPARE(single(target, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
            }
        }
    }
};

QTEST_GUILESS_MAIN(FaultsTest)
#include "tst_faults.moc"
