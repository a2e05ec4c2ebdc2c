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
        QTest::addColumn<QString>("failure");
        const auto g = [](const char16_t *list) { return QString::fromUtf16(list).split(QLatin1Char(' ')); };
        QTest::newRow("小一班") << QStringLiteral("小一班") << g(u"1=中下/中一 2=中十/上 3=-/- 4=中一/下 5=中上/中一") << QString();
        QTest::newRow("小二班") << QStringLiteral("小二班") << g(u"6=中一/中一 7=-/- 8=-/- 9=-/-")
                             << QStringLiteral("'2003-5-12-1' is not a valid date（编号 7，小二班，梁浩宇：出生年月“2003-5-12”不是有效的年月，应写成“年-月”，如 2003-5）");
        QTest::newRow("小三班") << QStringLiteral("小三班") << g(u"10=中一/中一 11=-/- 12=-/- 13=-/-")
                             << QStringLiteral("Floating point division by zero（编号 11，小三班，何雅婷：标准表 gg 中 岁月=45 这一行的 SD 为 0）");
        QTest::newRow("中一班") << QStringLiteral("中一班") << g(u"14=中十/中一 15=中十/中一 16=-/- 17=-/-")
                             << QStringLiteral("Floating point division by zero（编号 16，中一班，高梓睿：标准表 bz 中没有 岁月=50 这一行）");
        QTest::newRow("中二班") << QStringLiteral("中二班") << g(u"18=中十/中一 19=中一/中一 20=中十/中一 22=中十/中十") << QString();
        // 23 has no weight: no weight grade, rather than 下 for a weight of 0.
        QTest::newRow("中三班") << QStringLiteral("中三班") << g(u"23=-/中一 24=中十/中一 25=中一/中一 26=中十/中一") << QString();
        QTest::newRow("大一班") << QStringLiteral("大一班") << g(u"27=-/- 28=-/- 29=-/- 30=-/- 31=-/-")
                             << QStringLiteral("'-1' is not a valid date（编号 27，大一班，杨梦瑶：出生年月为空）");
        QTest::newRow("大二班") << QStringLiteral("大二班") << g(u"32=中十/中十 33=中十/中一 34=中一/中一 35=中上/中十") << QString();
        QTest::newRow("大三班") << QStringLiteral("大三班") << g(u"36=中一/中一 37=中十/中十 38=中一/中一 39=中十/中一 40=中十/中一 41=中十/中十")
                             << QString();
    }
    void classByClass()
    {
        QFETCH(QString, className);
        QFETCH(QStringList, grades);
        QFETCH(QString, failure);
        const QString path = m_dir.filePath(className + QStringLiteral(".db"));
        QVERIFY(QFile::copy(m_pristine, path));
        store::Session session;
        session.children().setFilter(QStringLiteral("班级='%1'").arg(className));
        session.children().setFiltered(true);
        session.open(path);
        QString actual;
        try {
            evaluation::evaluateChildren(session.children(), session.normLookup(), QStringLiteral("2007-4-1"));
        } catch (const store::Error &e) {
            actual = e.message();
        }
        QCOMPARE(actual, failure);
        store::Database db(path);
        QSqlQuery q = db.prepare(QStringLiteral("SELECT 编号 || '=' || coalesce(体重评价, '-') || '/' || coalesce(身高评价, '-') "
                                                "FROM dat WHERE 班级 = ? ORDER BY 编号"));
        q.bindValue(0, className);
        db.exec(q);
        QStringList onDisk;
        while (q.next())
            onDisk << q.value(0).toString();
        QCOMPARE(onDisk, grades);
    }

    void wholeTable_stopsAtTheFirstBadBirth()
    {
        const QString path = m_dir.filePath(QStringLiteral("all.db"));
        QVERIFY(QFile::copy(m_pristine, path));
        store::Session session;
        session.open(path);
        QVERIFY_THROWS_EXCEPTION(store::Error,
                                 evaluation::evaluateChildren(session.children(), session.normLookup(), QStringLiteral("2007-4-1")));
        store::Database db(path);
        QSqlQuery q = db.prepare(QStringLiteral("SELECT group_concat(编号) FROM dat WHERE 体重评价 IS NOT NULL AND 编号 < 32"));
        db.exec(q);
        q.next();
        QCOMPARE(q.value(0).toString(), QStringLiteral("1,2,4,5,6"));
    }
};

QTEST_GUILESS_MAIN(LegacyFileTest)
#include "tst_legacyfile.moc"
