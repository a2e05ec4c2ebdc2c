#include "support.h"

#include "evaluation/run.h"
#include "store/error.h"
#include "store/seed.h"
#include "store/session.h"

#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

using namespace testsupport;

namespace {

const QString kCutoff = QStringLiteral("2007-4-1");

Child boy(const QString &name, const QString &birth, QVariant weight, QVariant height, const QString &cls = QStringLiteral("小一班"))
{
    return {cls, name, QStringLiteral("男"), birth, weight, height};
}
Child girl(const QString &name, const QString &birth, QVariant weight, QVariant height, const QString &cls = QStringLiteral("小一班"))
{
    return {cls, name, QStringLiteral("女"), birth, weight, height};
}

} // namespace

class RunTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDatabase> m_file;
    std::unique_ptr<store::Session> m_session;

    // Norms for key 311 (born 2003-5, cut-off 2007-4-1) and 40 (born 2003-4).
    void prepare(const QList<Child> &children)
    {
        m_file = std::make_unique<TempDatabase>();
        for (const QString &key : {QStringLiteral("311"), QStringLiteral("40")}) {
            m_file->addNorm(QStringLiteral("bz"), key, 15, 2);
            m_file->addNorm(QStringLiteral("bg"), key, 100, 4);
            m_file->addNorm(QStringLiteral("gz"), key, 14, 2);
            m_file->addNorm(QStringLiteral("gg"), key, 98, 4);
        }
        // A second row for a key never counts: the first one does.
        m_file->addNorm(QStringLiteral("bz"), QStringLiteral("311"), 0, 1);
        m_file->addChildren(children);
        m_session = std::make_unique<store::Session>();
        m_session->open(m_file->path());
    }
    QString run(const QString &cutoff = kCutoff)
    {
        try {
            evaluation::evaluateChildren(m_session->children(), m_session->lookup(), cutoff);
        } catch (const store::Error &e) {
            return e.message();
        }
        return QString();
    }
    QStringList gradesOnDisk() const
    {
        return m_file->texts(QStringLiteral("SELECT ifnull(体重评价, '-') || '/' || ifnull(身高评价, '-') FROM dat ORDER BY 编号"));
    }

private slots:
    void cleanup()
    {
        m_session.reset();
        m_file.reset();
    }

    void grades_byAgeKeySexAndFirstNormRow()
    {
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100),
                 girl(QStringLiteral("乙"), QStringLiteral("2003-5"), QVariant(), 103),
                 girl(QStringLiteral("丙"), QStringLiteral("2003-04"), 17, 91)});
        QCOMPARE(run(), QString());
        // 甲: (12-15)/2 = -1.5, (100-100)/4 = 0;  乙: empty weight reads 0, (103-98)/4 = 1.25;
        // 丙 (key 40): (17-14)/2 = 1.5, (91-98)/4 = -1.75.
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("中下/中十"), QStringLiteral("下/中上"), QStringLiteral("中上/中下")}));
        QVERIFY(m_session->children().Eof());
        QCOMPARE(m_session->children().currentIndex(), 2);
        QCOMPARE(m_session->children().state(), store::RecordSet::State::Browse);
    }

    void otherSexTexts_arePassedOver()
    {
        prepare({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("M"), QStringLiteral("2003-5"), 12, 100},
                 {QStringLiteral("小一班"), QStringLiteral("乙"), QStringLiteral(" 男"), QStringLiteral("2003-5"), 12, 100},
                 {QStringLiteral("小一班"), QStringLiteral("丙"), QVariant(), QStringLiteral("2003-5"), 12, 100},
                 boy(QStringLiteral("丁"), QStringLiteral("2003-5"), 20, 100)});
        m_file->exec(QStringLiteral("UPDATE dat SET 体重评价 = '上' WHERE 编号 = 1"));
        QCOMPARE(run(), QString());
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("上/-"), QStringLiteral("-/-"), QStringLiteral("-/-"),
                                              QStringLiteral("上/中十")}));
    }

    void classFilter_onlyThatClass_inSortOrder()
    {
        prepare({boy(QStringLiteral("乙"), QStringLiteral("2003-5"), 12, 100, QStringLiteral("小一班")),
                 boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 20, 100, QStringLiteral("大一班")),
                 boy(QStringLiteral("丙"), QStringLiteral("2003-5"), 16, 100, QStringLiteral("小一班"))});
        store::RecordSet &children = m_session->children();
        children.setFilter(QStringLiteral("班级='小一班'"));
        children.setFiltered(true);
        children.setSort(QStringLiteral("姓名 ASC"));
        QCOMPARE(run(), QString());
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("中下/中十"), QStringLiteral("-/-"), QStringLiteral("中十/中十")}));
        // Ends on the last row of the view: 乙 (yi) after 丙 (bing).
        QCOMPARE(children.FieldByName(QStringLiteral("姓名")).AsString(), QStringLiteral("乙"));
    }

    void failure_keepsEarlierRowsSaved_andLaterUntouched_data()
    {
        QTest::addColumn<Child>("third");
        QTest::addColumn<QString>("message");
        QTest::newRow("no norm row") << boy(QStringLiteral("丙"), QStringLiteral("2002-4"), 12, 100)
                                     << QStringLiteral("Floating point division by zero");
        QTest::newRow("no norm row, nothing measured") << boy(QStringLiteral("丙"), QStringLiteral("2002-4"), QVariant(), 100)
                                                       << QStringLiteral("Invalid floating point operation");
        QTest::newRow("birth holds a day") << boy(QStringLiteral("丙"), QStringLiteral("2003-5-12"), 12, 100)
                                           << QStringLiteral("'2003-5-12-1' is not a valid date");
        QTest::newRow("no birth") << girl(QStringLiteral("丙"), QString(), 12, 100) << QStringLiteral("'-1' is not a valid date");
        QTest::newRow("null birth") << girl(QStringLiteral("丙"), QString(), 12, 100) << QStringLiteral("'-1' is not a valid date");
        QTest::newRow("weight is text") << girl(QStringLiteral("丙"), QStringLiteral("2003-5"), QStringLiteral("12kg"), 100)
                                        << QStringLiteral("'12kg' is not a valid floating point value");
        QTest::newRow("cut-off before birth") << boy(QStringLiteral("丙"), QStringLiteral("2008-1"), 12, 100)
                                              << QStringLiteral("Floating point division by zero");
    }
    void failure_keepsEarlierRowsSaved_andLaterUntouched()
    {
        QFETCH(Child, third);
        QFETCH(QString, message);
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100), girl(QStringLiteral("乙"), QStringLiteral("2003-5"), 14, 98),
                 third, boy(QStringLiteral("丁"), QStringLiteral("2003-5"), 12, 100)});
        QCOMPARE(run(), message);
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("中下/中十"), QStringLiteral("中十/中十"), QStringLiteral("-/-"),
                                              QStringLiteral("-/-")}));
        QCOMPARE(m_session->children().currentIndex(), 2);
    }

    void heightStepFails_leavesWeightGradePending()
    {
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100), girl(QStringLiteral("乙"), QStringLiteral("2003-5"), 16, 98)});
        m_file->exec(QStringLiteral("UPDATE gg SET SD = 0"));
        QCOMPARE(run(), QStringLiteral("Invalid floating point operation"));
        store::RecordSet &children = m_session->children();
        QCOMPARE(children.state(), store::RecordSet::State::Edit);
        QCOMPARE(children.FieldByName(QStringLiteral("体重评价")).AsString(), QStringLiteral("中十"));
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("中下/中十"), QStringLiteral("-/-")}));
        children.Post();
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("中下/中十"), QStringLiteral("中十/-")}));
    }

    void invalidCutoff_stopsAtFirstChild_beforeAnyChange()
    {
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100), boy(QStringLiteral("乙"), QStringLiteral("2003-5"), 12, 100)});
        QCOMPARE(run(QStringLiteral("2007-4-31")), QStringLiteral("'2007-4-31' is not a valid date"));
        QCOMPARE(run(QStringLiteral(" ")), QStringLiteral("' ' is not a valid date"));
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("-/-"), QStringLiteral("-/-")}));
        QCOMPARE(m_session->children().currentIndex(), 0);
    }

    void emptyView_doesNothing()
    {
        prepare({});
        QCOMPARE(run(QStringLiteral("not a date")), QString());
    }

    void missingNormTable_failsWhenFirstNeeded()
    {
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100), girl(QStringLiteral("乙"), QStringLiteral("2003-5"), 14, 98)});
        m_file->exec(QStringLiteral("DROP TABLE gz"));
        QCOMPARE(run(), QStringLiteral("ADOQuery6: no such table: gz"));
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("中下/中十"), QStringLiteral("-/-")}));
    }

    void closedView_fails()
    {
        store::Session session;
        try {
            evaluation::evaluateChildren(session.children(), session.lookup(), kCutoff);
            QFAIL("ran on a closed view");
        } catch (const store::Error &e) {
            QCOMPARE(e.message(), QStringLiteral("ADOQuery5: Cannot perform this operation on a closed dataset"));
        }
    }

    void killedRun_leavesEveryChildUntouched_thenRunsWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        store::createDatabase(path, QStringLiteral("cn2009"), false);
        {
            store::Database db(path);
            db.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) "
                "INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) "
                "SELECT '小一班', 'c' || i, CASE i % 2 WHEN 0 THEN '男' ELSE '女' END, "
                "(2003 + i % 2) || '-' || (1 + i % 12), 12 + i % 9, 90 + i % 25 FROM n"));
        }
        const QString journal = path + QStringLiteral("-journal");
        const QStringList arguments{QStringLiteral("evaluate"), QStringLiteral("--database"), path,
                                    QStringLiteral("--cutoff"), kCutoff};
        QProcess process;
        process.start(QStringLiteral(TAVRISK_BINARY), arguments);
        QVERIFY(process.waitForStarted());
        // The journal appears with the run's first save; kill the run part-way.
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(journal) && waited.elapsed() < 20000)
            QThread::msleep(2);
        QVERIFY(QFile::exists(journal));
        QThread::msleep(50);
        process.kill();
        process.waitForFinished();
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);

        store::Database db(path);
        auto single = [&](const QString &sql) {
            QSqlQuery q = db.prepare(sql);
            db.exec(q);
            q.next();
            return q.value(0);
        };
        QCOMPARE(single(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(single(QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NOT NULL OR 身高评价 IS NOT NULL")).toInt(), 0);
        QCOMPARE(single(QStringLiteral("SELECT count(*) FROM dat")).toInt(), 400000);

        process.start(QStringLiteral(TAVRISK_BINARY), arguments);
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(single(QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NULL OR 身高评价 IS NULL")).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(RunTest)
#include "tst_run.moc"
