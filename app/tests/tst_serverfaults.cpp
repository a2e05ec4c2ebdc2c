// A server that stops in the middle of a command, as a crash or a restart
// does: the command says so in the program's words and ends with 1, and the
// server, once back, holds everything or nothing of what the command wrote.
// The test runs its own server (scripts/pgcluster), so that stopping it
// disturbs no other test.
#include "program.h"
#include "support.h"

#include "store/newdatabase.h"
#include "store/records/session.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace testsupport;

namespace {

bool cluster(const QString &action, const QString &dir)
{
    QProcess p;
    p.start(QStringLiteral(TAVRISK_SOURCE_DIR "/scripts/pgcluster"), {action, dir});
    p.waitForFinished(120000);
    if (p.exitCode() != 0)
        qWarning("pgcluster %s: %s", qPrintable(action), p.readAllStandardError().constData());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class ServerFaultsTest : public QObject
{
    Q_OBJECT

    QString m_dir;
    QString location(const QString &db) const
    {
        return QStringLiteral("postgresql:///%1?host=%2&user=tavrisk").arg(db, m_dir);
    }
    QString single(const QString &sql) const
    {
        store::Database db(location(QStringLiteral("kg")));
        QSqlQuery q = db.prepare(sql);
        db.exec(q);
        return q.next() ? q.value(0).toString() : QString();
    }

private slots:
    void initTestCase()
    {
        m_dir = QStringLiteral("/tmp/tavrisk-faults-%1").arg(QCoreApplication::applicationPid());
        QVERIFY2(cluster(QStringLiteral("start"), m_dir), "the test's own server did not start (is postgresql installed?)");
        store::Database(location(QStringLiteral("postgres"))).exec(QStringLiteral("CREATE DATABASE kg"));
        store::initServerDatabase(location(QStringLiteral("kg")), QStringLiteral("cn2009"), false);
        store::Database(location(QStringLiteral("kg")))
            .exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) SELECT '小一班', 'c' || i, "
                                 "CASE i % 2 WHEN 0 THEN '男' ELSE '女' END, (2002 + i % 3) || '-' || (1 + i % 12), "
                                 "12 + 2 * (2 - i % 3) + i % 5, 88 + 8 * (2 - i % 3) + i % 10 FROM generate_series(1, 150000) i"));
        // As it is now, for the tests that need it untouched.
        store::Database(location(QStringLiteral("postgres"))).exec(QStringLiteral("CREATE DATABASE pristine TEMPLATE kg"));
    }
    void cleanupTestCase()
    {
        cluster(QStringLiteral("stop"), m_dir);
    }

    // Stopped at a time inside the command (or, where the command was
    // quicker, after it): then it either finished with everything written,
    // or failed saying the connection broke, with nothing written.
    void serverStops_midCommand_allOrNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("written"); // counts what the command writes
        QTest::addColumn<QString>("whole");   // what that count is when it is all written
        QTest::newRow("evaluate") << QStringList{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2007-4-1")}
                                  << QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NOT NULL") << QStringLiteral("150000");
        QTest::newRow("archive") << QStringList{QStringLiteral("archive"), QStringLiteral("--cutoff"), QStringLiteral("2007-4-1")}
                                 << QStringLiteral("SELECT count(*) FROM checkups") << QStringLiteral("150000");
        QTest::newRow("promote") << QStringList{QStringLiteral("promote"), QStringLiteral("--yes")}
                                 << QStringLiteral("SELECT count(*) FROM dat WHERE 班级 = '中一班'") << QStringLiteral("150000");
    }
    void serverStops_midCommand_allOrNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, written);
        QFETCH(QString, whole);
        for (const int after : {150, 600}) {
            QProcess p;
            p.start(QStringLiteral(TAVRISK_BINARY), arguments + QStringList{QStringLiteral("--database"), location(QStringLiteral("kg"))});
            QVERIFY(p.waitForStarted());
            QThread::msleep(after);
            QVERIFY(cluster(QStringLiteral("halt"), m_dir));
            QVERIFY(p.waitForFinished(60000));
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY(cluster(QStringLiteral("resume"), m_dir));
            const QString count = single(written);
            qInfo("stopped %d ms in: exit %d, %s written", after, p.exitCode(), qPrintable(count));
            if (p.exitCode() == 0) {
                QCOMPARE(count, whole);
            } else {
                QCOMPARE(p.exitCode(), 1);
                QVERIFY2(err.contains(QStringLiteral("连接断开")) || err.contains(QStringLiteral("连不上数据库服务器")), qPrintable(err));
                QCOMPARE(count, QStringLiteral("0"));
            }
        }
    }

    // A fresh copy of the children as initTestCase made them.
    QString freshDatabase(const QString &name)
    {
        store::Database(location(QStringLiteral("postgres"))).exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        store::Database(location(QStringLiteral("postgres"))).exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE pristine").arg(name));
        return location(name);
    }
    // Ends the connections to a database that are inside a transaction of
    // their own (begun before the statement they run, or idle in it);
    // whether one was ended.
    static bool endBackendInTransaction(store::Database &admin, const QString &database)
    {
        QSqlQuery q = admin.prepare(QStringLiteral(
            "SELECT count(*) FILTER (WHERE pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = ? AND pid <> pg_backend_pid() "
            "AND (state = 'idle in transaction' OR xact_start < query_start)"));
        q.bindValue(0, database);
        admin.exec(q);
        if (!q.next() || q.value(0).toInt() == 0)
            return false;
        // Gone, its last words sent, before the caller goes on.
        QSqlQuery left = admin.prepare(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = ? AND pid <> pg_backend_pid()"));
        left.bindValue(0, database);
        for (int wait = 0; wait < 500; ++wait) {
            admin.exec(left);
            if (left.next() && left.value(0).toInt() == 0)
                break;
            QThread::msleep(10);
        }
        return true;
    }

    // The server ends the command's connection while its transaction is open
    // (an administrator's pg_terminate_backend, one backend's crash), the
    // server staying up: the command fails, and nothing of it is kept. A
    // connection made anew must not go on with the rest of the transaction.
    void backendEnded_insideTheTransaction_nothingKept_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("written"); // counts what the command writes
        QTest::addColumn<QString>("nothing"); // that count where nothing is written
        const QStringList cutoff{QStringLiteral("--cutoff"), QStringLiteral("2007-4-1")};
        QTest::newRow("evaluate (a run)") << (QStringList{QStringLiteral("evaluate")} + cutoff)
                                          << QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NOT NULL") << QStringLiteral("0");
        QTest::newRow("archive") << (QStringList{QStringLiteral("archive")} + cutoff) << QStringLiteral("SELECT count(*) FROM checkups")
                                 << QStringLiteral("0");
        QTest::newRow("promote") << QStringList{QStringLiteral("promote"), QStringLiteral("--yes")}
                                 << QStringLiteral("SELECT count(*) FROM dat WHERE 班级 <> '小一班'") << QStringLiteral("0");
        QTest::newRow("import-roster") << QStringList{QStringLiteral("import-roster"), QStringLiteral("{roster}"), QStringLiteral("--yes")}
                                       << QStringLiteral("SELECT count(*) FROM dat") << QStringLiteral("150000");
        QTest::newRow("copy") << QStringList{QStringLiteral("copy"), QStringLiteral("{file}")}
                              << QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()") << QStringLiteral("0");
    }
    void backendEnded_insideTheTransaction_nothingKept()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, written);
        QFETCH(QString, nothing);
        QTemporaryDir dir;
        QString target = freshDatabase(QStringLiteral("ended"));
        for (QString &a : arguments) {
            if (a == QLatin1String("{roster}")) {
                // 60,000 new children in a class list.
                a = dir.filePath(QStringLiteral("roster.csv"));
                QFile file(a);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("班级,姓名,性别,出生年月,体重,身高\n");
                for (int i = 0; i < 60000; ++i)
                    file.write(QStringLiteral("大一班,新%1,%2,2003-%3,18.5,110\n").arg(i).arg(i % 2 ? QStringLiteral("女") : QStringLiteral("男")).arg(1 + i % 12).toUtf8());
            } else if (a == QLatin1String("{file}")) {
                // A file of 150,000 children copied into an empty database.
                a = dir.filePath(QStringLiteral("kg.db"));
                store::createDatabase(a, QStringLiteral("cn2009"), false);
                store::Database file(a);
                file.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) "
                                         "INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) SELECT '小一班', 'c' || i, '男', '2003-5', 17, 105 FROM n"));
                store::Database(location(QStringLiteral("postgres"))).exec(QStringLiteral("DROP DATABASE ended"));
                store::Database(location(QStringLiteral("postgres"))).exec(QStringLiteral("CREATE DATABASE ended"));
            }
        }
        if (arguments.first() != QLatin1String("copy"))
            arguments << QStringLiteral("--database");
        arguments << target;

        QProcess p;
        p.start(QStringLiteral(TAVRISK_BINARY), arguments);
        QVERIFY(p.waitForStarted());
        store::Database admin(location(QStringLiteral("postgres")));
        bool ended = false;
        while (!ended && p.state() == QProcess::Running) {
            ended = endBackendInTransaction(admin, QStringLiteral("ended"));
            if (!ended)
                QThread::msleep(2);
        }
        QVERIFY2(ended, "the command ended before its transaction could be found");
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("连接断开")), qPrintable(err));
        store::Database check(target);
        QSqlQuery q = check.prepare(written);
        check.exec(q);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), nothing);
    }

    // A batch of saves in the window (a pasted column, a run): the server
    // ends its connection after some of its rows went over; the batch's end
    // fails, and none of it is kept.
    void backendEnded_insideABatch_nothingKept()
    {
        const QString target = freshDatabase(QStringLiteral("batch"));
        store::Session session;
        session.open(target);
        store::RecordSet &children = session.children();
        children.beginBatch();
        const auto typeWeights = [&](int from, int to) {
            for (int row = from; row < to; ++row) {
                children.moveTo(row);
                children.edit();
                children.field(store::schema::kWeight).setText(QStringLiteral("30.5"));
                children.post();
            }
        };
        typeWeights(0, 200);
        store::Database admin(location(QStringLiteral("postgres")));
        QVERIFY(endBackendInTransaction(admin, QStringLiteral("batch")));
        QString failure;
        try {
            typeWeights(200, 400);
            children.endBatch();
        } catch (const store::Error &e) {
            failure = e.message();
        }
        QVERIFY2(failure.contains(QStringLiteral("连接断开")), qPrintable(failure));
        if (children.state() != store::RecordSet::State::Browse)
            children.cancel();
        store::Database check(target);
        QSqlQuery q = check.prepare(QStringLiteral("SELECT count(*) FROM dat WHERE 体重 = 30.5"));
        check.exec(q);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // The window's grid while the server restarts: a save then fails saying
    // so, with the typed value kept; once the server is back, the same save
    // goes through on a new connection, and so does browsing.
    void serverRestarts_underTheGrid_theSaveIsRetried()
    {
        store::Database(location(QStringLiteral("postgres"))).exec(QStringLiteral("CREATE DATABASE grid"));
        store::initServerDatabase(location(QStringLiteral("grid")), QStringLiteral("cn2009"), true);
        store::Session session;
        session.open(location(QStringLiteral("grid")));
        store::RecordSet &children = session.children();
        children.first();
        children.edit();
        children.field(store::schema::kWeight).setText(QStringLiteral("17.5"));

        QVERIFY(cluster(QStringLiteral("halt"), m_dir));
        QString failure;
        try {
            children.post();
        } catch (const store::Error &e) {
            failure = e.message();
        }
        QVERIFY2(failure.contains(QStringLiteral("连接断开")), qPrintable(failure));
        QCOMPARE(children.state(), store::RecordSet::State::Edit);
        QCOMPARE(children.field(store::schema::kWeight).text(), QStringLiteral("17.5"));

        QVERIFY(cluster(QStringLiteral("resume"), m_dir));
        children.post();
        const qint64 id = children.rowId(0);
        store::Database check(location(QStringLiteral("grid")));
        QSqlQuery saved = check.prepare(QStringLiteral("SELECT 体重 FROM dat WHERE 编号 = ?"));
        saved.bindValue(0, id);
        check.exec(saved);
        QVERIFY(saved.next());
        QCOMPARE(saved.value(0).toDouble(), 17.5);

        QVERIFY(cluster(QStringLiteral("halt"), m_dir));
        QVERIFY(cluster(QStringLiteral("resume"), m_dir));
        children.refresh();
        QCOMPARE(children.field(store::schema::kWeight).text(), QStringLiteral("17.5"));
    }

    // Connecting to a server that does not answer gives up in bounded time.
    void unreachableServer_givesUpInBoundedTime()
    {
        QVERIFY(cluster(QStringLiteral("halt"), m_dir));
        QElapsedTimer timer;
        timer.start();
        const Result r = run({QStringLiteral("list"), QStringLiteral("--database"), location(QStringLiteral("kg"))});
        QVERIFY(timer.elapsed() < 15000);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("连不上数据库服务器")), qPrintable(r.err));
        QVERIFY(cluster(QStringLiteral("resume"), m_dir));
    }
};

QTEST_GUILESS_MAIN(ServerFaultsTest)
#include "tst_serverfaults.moc"
