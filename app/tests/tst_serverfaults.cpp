// A server that stops in the middle of a command, as a crash or a restart
// does: the command says so in the program's words and ends with 1, and the
// server, once back, holds everything or nothing of what the command wrote.
// The test runs its own server (scripts/pgcluster), so that stopping it
// disturbs no other test.
#include "program.h"
#include "support.h"

#include "store/records/session.h"

#include <QElapsedTimer>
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
