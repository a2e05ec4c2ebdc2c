// The old program's sample file, imported, then graded one class at a time at
// 2007-4-1: the grades and failures worked out for it by hand.
#include "evaluation/run.h"
#include "import/accessimport.h"
#include "store/base/error.h"
#include "store/records/session.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class LegacyFileTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_pristine;

private slots:
    void initTestCase()
    {
        m_pristine = m_dir.filePath(QStringLiteral("pristine.db"));
        store::importAccess(QStringLiteral(TAVRISK_FIXTURES "/dat.mdb"), m_pristine);
    }

    void classByClass_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QStringList>("grades"); // 编号=weight/height in 编号 order, - for NULL
        QTest::addColumn<QStringList>("ungraded"); // the children the run could not grade, and why
        const auto g = [](const char16_t *list) { return QString::fromUtf16(list).split(QLatin1Char(' ')); };
        QTest::newRow("小一班") << QStringLiteral("小一班") << g(u"1=中下/中一 2=中十/上 3=-/- 4=中一/下 5=中上/中一") << QStringList();
        QTest::newRow("小二班") << QStringLiteral("小二班") << g(u"6=中一/中一 7=-/- 8=中一/中下 9=中十/中一")
                             << QStringList{QStringLiteral("编号 7，小二班，梁浩宇：出生年月“2003-5-12”不是有效的年月，应写成“年-月”，如 2003-5")};
        QTest::newRow("小三班") << QStringLiteral("小三班") << g(u"10=中一/中一 11=-/- 12=中一/中一 13=中十/中一")
                             << QStringList{QStringLiteral("编号 11，小三班，何雅婷：标准表 gg 中 岁月=45 这一行的 SD 为 0")};
        QTest::newRow("中一班") << QStringLiteral("中一班") << g(u"14=中十/中一 15=中十/中一 16=-/- 17=中一/中一")
                             << QStringList{QStringLiteral("编号 16，中一班，高梓睿：标准表 bz 中没有 岁月=50 这一行")};
        QTest::newRow("中二班") << QStringLiteral("中二班") << g(u"18=中十/中一 19=中一/中一 20=中十/中一 22=中十/中十") << QStringList();
        // 23 has no weight: no weight grade, rather than 下 for a weight of 0.
        QTest::newRow("中三班") << QStringLiteral("中三班") << g(u"23=-/中一 24=中十/中一 25=中一/中一 26=中十/中一") << QStringList();
        QTest::newRow("大一班") << QStringLiteral("大一班") << g(u"27=-/- 28=中十/中一 29=中十/中一 30=中一/中一 31=上/中十")
                             << QStringList{QStringLiteral("编号 27，大一班，杨梦瑶：出生年月为空")};
        QTest::newRow("大二班") << QStringLiteral("大二班") << g(u"32=中十/中十 33=中十/中一 34=中一/中一 35=中上/中十") << QStringList();
        QTest::newRow("大三班") << QStringLiteral("大三班") << g(u"36=中一/中一 37=中十/中十 38=中一/中一 39=中十/中一 40=中十/中一 41=中十/中十")
                             << QStringList();
    }
    // The old program stopped at the first child it could not grade; every
    // other child of the class is graded now, and those it could not are named.
    void classByClass()
    {
        QFETCH(QString, className);
        QFETCH(QStringList, grades);
        QFETCH(QStringList, ungraded);
        const QString path = m_dir.filePath(className + QStringLiteral(".db"));
        QVERIFY(QFile::copy(m_pristine, path));
        store::Session session;
        session.children().setFilter(QStringLiteral("班级='%1'").arg(className));
        session.children().setFiltered(true);
        session.open(path);
        const evaluation::RunSummary summary =
            evaluation::evaluateChildren(session.children(), session.normLookup(), QStringLiteral("2007-4-1"));
        QCOMPARE(summary.ungradedWhy, ungraded);
        QCOMPARE(summary.whole(), ungraded.isEmpty());
        QCOMPARE(gradesOf(path, className), grades);
    }

    // The whole table at once: every child the run can grade is graded, the
    // first bad birth month no longer stopping it.
    void wholeTable_gradesAllItCan()
    {
        const QString path = m_dir.filePath(QStringLiteral("all.db"));
        QVERIFY(QFile::copy(m_pristine, path));
        store::Session session;
        session.open(path);
        const evaluation::RunSummary summary =
            evaluation::evaluateChildren(session.children(), session.normLookup(), QStringLiteral("2007-4-1"));
        QStringList named;
        for (const QString &why : summary.ungradedWhy)
            named << why.section(QStringLiteral("，"), 0, 0);
        QCOMPARE(named, (QStringList{QStringLiteral("编号 7"), QStringLiteral("编号 11"), QStringLiteral("编号 16"), QStringLiteral("编号 27")}));
        QCOMPARE(gradesOf(path, QStringLiteral("大一班")).last(), QStringLiteral("31=上/中十"));
    }

private:
    static QStringList gradesOf(const QString &path, const QString &className)
    {
        store::Database db(path);
        QSqlQuery q = db.prepare(QStringLiteral("SELECT 编号 || '=' || coalesce(体重评价, '-') || '/' || coalesce(身高评价, '-') "
                                                "FROM dat WHERE 班级 = ? ORDER BY 编号"));
        q.bindValue(0, className);
        db.exec(q);
        QStringList onDisk;
        while (q.next())
            onDisk << q.value(0).toString();
        return onDisk;
    }
};

QTEST_GUILESS_MAIN(LegacyFileTest)
#include "tst_legacyfile.moc"
