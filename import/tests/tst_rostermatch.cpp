// A class list matched with the children kept, on each engine: which rows
// are kept children, which are new, what changes, and what is refused.
#include "rostertest.h"

#include "store/childids.h"

class TestRosterMatch : public QObject
{
    Q_OBJECT

private slots:
    void matching();
    void refusedRowsWriteNothing();
    void newChildrenNeverReuseAnId();
    void everyRepeatedChildNamed();
    void changedMeasuresClearTheirGrades();
    void newChildrenNamedWithLikelyMatches();
    void everyNewChildHasAClass();
    void measuresTakeTheListsDay();

private:
    QTemporaryDir m_dir;
};

void TestRosterMatch::matching()
{
    TempDatabase db;
    db.addChildren({{QStringLiteral("小一班"), QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("2021-3"), 17.0, 100.0},
                    {QStringLiteral("小一班"), QStringLiteral("李四"), QStringLiteral("女"), QStringLiteral("2021-04"), 15.0, QVariant()},
                    {QStringLiteral("小一班"), QStringLiteral("李四"), QStringLiteral("男"), QStringLiteral("2021-4"), 15.5, 98.0},
                    {QStringLiteral("小二班"), QStringLiteral("王五"), QStringLiteral("男"), QStringLiteral("2020-1"), 19.0, 110.0}});
    db.exec(QStringLiteral("UPDATE dat SET 血色素 = '118' WHERE 姓名 = '张三'"));
    const QString path = m_dir.filePath(QStringLiteral("match.csv"));
    // 张三 moves class and is weighed (his height and blood stay); 李四 the
    // girl is the same child though kept as 2021-04; 王五 gives what is kept,
    // now measured on the list's day; 王五 born another month is another child.
    write(path, QStringLiteral("班级,姓名,性别,出生年月,体重,身高\n"
                               "中一班,张三,男,2021-03-20,18.0,\n"
                               "小一班,李四,女,2021.4,15,101\n"
                               "小二班,王五,男,2020年1月,19,110\n"
                               "小二班,王五,男,2020-2,20,111\n")
                    .toUtf8());
    const import::RosterOutcome outcome = importFile(db, path, true);
    QCOMPARE(outcome.added, 1);
    QCOMPARE(outcome.updated, 3);
    QCOMPARE(outcome.unchanged, 0);
    QCOMPARE(keptChildren(db), (QStringList{QStringLiteral("中一班,张三,男,2021-3,,,18,100,118"), QStringLiteral("小一班,李四,女,2021-04,,,15,101,"),
                                        QStringLiteral("小一班,李四,男,2021-4,,,15.5,98,"), QStringLiteral("小二班,王五,男,2020-1,,,19,110,"),
                                        QStringLiteral("小二班,王五,男,2020-2,,,20,111,")}));
}


void TestRosterMatch::refusedRowsWriteNothing()
{
    TempDatabase db;
    db.addChildren({{QStringLiteral("小一班"), QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("2021-3"), 17.0, 100.0},
                    {QStringLiteral("小二班"), QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("2021-03"), 16.0, 99.0}});
    const QStringList before = keptChildren(db);
    const QString path = m_dir.filePath(QStringLiteral("refused.csv"));
    write(path, QStringLiteral("姓名,性别,出生年月,体重\n"
                               "李四,女,2021-4,15\n"
                               "张三,男,2021-3,18\n"
                               "王五,男,2020-1,19\n"
                               "王五,男,2020/1/5,20\n"
                               "赵六,男,2020-1,很重\n"
                               ",,,21\n"
                               "合计,,,\n")
                    .toUtf8());
    const import::RosterOutcome outcome = importFile(db, path, true, inClass(QStringLiteral("小一班")));
    QVERIFY(!outcome.written);
    QCOMPARE(outcome.refused, 6);
    QCOMPARE(outcome.added, 1);
    const QString all = outcome.refusals.join(u'\n');
    QVERIFY2(all.contains(QStringLiteral("第 3 行（张三，男，2021-3）与已有的 2 名儿童都相符：编号 1、编号 2")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("第 4 行与第 5 行是同一名儿童（王五，男，2020-1）")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("第 6 行：D 列“体重”：“很重”不是数")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("第 7 行：没有姓名、性别、出生年月")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("第 8 行：没有性别、出生年月")), qPrintable(all));
    QCOMPARE(keptChildren(db), before);
}


void TestRosterMatch::newChildrenNeverReuseAnId()
{
    TempDatabase db;
    db.addChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2021-3"), QVariant(), QVariant()},
                    {QStringLiteral("小一班"), QStringLiteral("乙"), QStringLiteral("男"), QStringLiteral("2021-3"), QVariant(), QVariant()}});
    {
        store::Database database(db.path());
        store::keepChildId(database, 2);
    }
    db.exec(QStringLiteral("DELETE FROM dat WHERE 编号 = 2"));
    const QString path = m_dir.filePath(QStringLiteral("ids.csv"));
    // New children between kept ones take the next ids one after another.
    write(path, QByteArray("姓名,性别,出生年月,体重\n丙,女,2021-5,\n甲,男,2021-3,\n丁,女,2021-6,\n甲,男,2021-3,\n戊,男,2021-7,\n"));
    QCOMPARE(importFile(db, path, true, inClass(QStringLiteral("小一班"))).refused, 2); // 甲 twice
    write(path, QByteArray("姓名,性别,出生年月,体重\n丙,女,2021-5,\n甲,男,2021-3,16\n丁,女,2021-6,\n戊,男,2021-7,\n"));
    QVERIFY(importFile(db, path, true, inClass(QStringLiteral("小一班"))).written);
    QCOMPARE(db.texts(QStringLiteral("SELECT 编号 || 姓名 FROM dat ORDER BY 编号")),
             (QStringList{QStringLiteral("1甲"), QStringLiteral("3丙"), QStringLiteral("4丁"), QStringLiteral("5戊")}));
    QCOMPARE(keptChildren(db).first(), QStringLiteral("小一班,甲,男,2021-3,,,16,,"));
}


void TestRosterMatch::everyRepeatedChildNamed()
{
    // Each child twice or more is found and named, on a server as on a file.
    TempDatabase db;
    const QString path = m_dir.filePath(QStringLiteral("repeated.csv"));
    write(path, QByteArray("班级,姓名,性别,出生年月\n"
                           "小一班,甲,男,2021-3\n小一班,乙,女,2021-4\n小一班,甲,男,2021-3\n小一班,丙,男,2021-5\n"
                           "小一班,乙,女,2021-04\n小一班,丁,女,2021-6\n小一班,丙,男,2021-5\n小一班,丙,男,2021-5\n"));
    const import::RosterOutcome outcome = importFile(db, path, true);
    QVERIFY(!outcome.written);
    QCOMPARE(outcome.refused, 7);
    QCOMPARE(outcome.added, 1);
    QCOMPARE(outcome.refusals, (QStringList{QStringLiteral("第 2 行与第 4 行是同一名儿童（甲，男，2021-3），表中出现了两次"),
                                            QStringLiteral("第 3 行与第 6 行是同一名儿童（乙，女，2021-4），表中出现了两次"),
                                            QStringLiteral("第 5 行、第 8 行、第 9 行是同一名儿童（丙，男，2021-5），表中出现了 3 次")}));
    // Every refused row is named: nothing is said to remain.
    QCOMPARE(import::refusalsText(outcome), outcome.refusals);
    QVERIFY(keptChildren(db).isEmpty());
}

void TestRosterMatch::changedMeasuresClearTheirGrades()
{
    // A grade made from a weight or height the list changes is cleared for
    // the next run; one whose measure stays (or is not given) is kept.
    TempDatabase db;
    db.addChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2021-3"), 17.0, 100.0},
                    {QStringLiteral("小一班"), QStringLiteral("乙"), QStringLiteral("女"), QStringLiteral("2021-4"), 15.0, 98.0},
                    {QStringLiteral("小一班"), QStringLiteral("丙"), QStringLiteral("男"), QStringLiteral("2021-5"), 16.0, 99.0},
                    {QStringLiteral("小一班"), QStringLiteral("丁"), QStringLiteral("女"), QStringLiteral("2021-6"), QVariant(), QVariant()}});
    db.exec(QStringLiteral("UPDATE dat SET 体重评价 = '中', 身高评价 = '中'"));
    const QString path = m_dir.filePath(QStringLiteral("weighed.csv"));
    write(path, QByteArray("班级,姓名,性别,出生年月,体重,身高\n"
                           "小一班,甲,男,2021-3,17.5,100\n"  // weighed again
                           "小一班,乙,女,2021-4,,99\n"       // measured again
                           "小一班,丙,男,2021-5,16.0,99\n"   // the same
                           "小一班,丁,女,2021-6,14,\n"));    // weighed for the first time
    const import::RosterOutcome outcome = importFile(db, path, true);
    QVERIFY(outcome.written);
    QCOMPARE(outcome.updated, 4); // 丙's measures are the same, and now of the list's day
    QCOMPARE(db.texts(QStringLiteral("SELECT 姓名 || ':' || coalesce(体重评价, '-') || coalesce(身高评价, '-') FROM dat ORDER BY 编号")),
             (QStringList{QStringLiteral("甲:-中"), QStringLiteral("乙:中-"), QStringLiteral("丙:中中"), QStringLiteral("丁:-中")}));
}

void TestRosterMatch::newChildrenNamedWithLikelyMatches()
{
    // Before a corrected list adds a child twice, the preview names every
    // new child and the kept children of its class it may well be.
    TempDatabase db;
    db.addChildren({{QStringLiteral("大一班"), QStringLiteral("王芳"), QStringLiteral("女"), QStringLiteral("2020-6"), QVariant(), QVariant()},
                    {QStringLiteral("大一班"), QStringLiteral("李明"), QStringLiteral("男"), QStringLiteral("2020-03"), QVariant(), QVariant()},
                    {QStringLiteral("大二班"), QStringLiteral("张伟"), QStringLiteral("男"), QStringLiteral("2020-1"), QVariant(), QVariant()}});
    const QString path = m_dir.filePath(QStringLiteral("corrected.csv"));
    write(path, QStringLiteral("班级,姓名,性别,出生年月\n"
                               "大一班,王芳,女,2020-7\n"   // another birth month
                               "大一班,王芳,男,2020-6\n"   // another sex
                               "大一班,李敏,男,2020-3\n"   // one character changed
                               "大一班,李明明,男,2020-3\n" // one added
                               "大一班,李,男,2020-3\n"     // one left out
                               "大一班,李明,男,2020-4\n"   // the same name, another month
                               "大一班,赵敏,男,2020-3\n"   // two characters apart
                               "大一班,张伟,男,2019-12\n"  // a name of another class
                               "大一班,王芳,女,2020-6\n")  // kept
                    .toUtf8());
    const import::RosterOutcome outcome = importFile(db, path, false);
    QCOMPARE(outcome.added, 8);
    QCOMPARE(outcome.unchanged, 1);
    QCOMPARE(outcome.additions,
             (QStringList{QStringLiteral("第 2 行 王芳（女，2020-7，大一班）：可能就是已有的编号 1 王芳（女，2020-6）"),
                          QStringLiteral("第 3 行 王芳（男，2020-6，大一班）：可能就是已有的编号 1 王芳（女，2020-6）"),
                          QStringLiteral("第 4 行 李敏（男，2020-3，大一班）：可能就是已有的编号 2 李明（男，2020-03）"),
                          QStringLiteral("第 5 行 李明明（男，2020-3，大一班）：可能就是已有的编号 2 李明（男，2020-03）"),
                          QStringLiteral("第 6 行 李（男，2020-3，大一班）：可能就是已有的编号 2 李明（男，2020-03）"),
                          QStringLiteral("第 7 行 李明（男，2020-4，大一班）：可能就是已有的编号 2 李明（男，2020-03）"),
                          QStringLiteral("第 8 行 赵敏（男，2020-3，大一班）"), QStringLiteral("第 9 行 张伟（男，2019-12，大一班）")}));
    QVERIFY(outcome.newClasses.isEmpty());
    QCOMPARE(keptChildren(db).size(), 3);
}

void TestRosterMatch::everyNewChildHasAClass()
{
    TempDatabase db;
    db.addChildren({{QStringLiteral("大一班"), QStringLiteral("王芳"), QStringLiteral("女"), QStringLiteral("2020-6"), 18.0, QVariant()}});
    const QString path = m_dir.filePath(QStringLiteral("classless.csv"));
    // A kept child keeps its class where the list gives none; a new one
    // cannot come in without one.
    write(path, QByteArray("姓名,性别,出生年月,体重\n王芳,女,2020-6,18.5\n李四,男,2021-1,16\n"));
    import::RosterOutcome outcome = importFile(db, path, true);
    QVERIFY(!outcome.written);
    QCOMPARE(outcome.refused, 1);
    QCOMPARE(outcome.updated, 1);
    QVERIFY2(outcome.refusals.value(0).startsWith(QStringLiteral("第 3 行（李四，男，2021-1）是新儿童，没有班级")), qPrintable(outcome.refusals.value(0)));
    write(path, QByteArray("班级,姓名,性别,出生年月,体重\n,王芳,女,2020-6,18.5\n大一班,李四,男,2021-1,16\n"));
    QVERIFY(importFile(db, path, true).written);
    QCOMPARE(keptChildren(db), (QStringList{QStringLiteral("大一班,王芳,女,2020-6,,,18.5,,"), QStringLiteral("大一班,李四,男,2021-1,,,16,,")}));
    // A class no child is in yet, mistyped or new, is named.
    write(path, QByteArray("班级,姓名,性别,出生年月\n大一斑,赵六,男,2021-2\n大一班,钱七,女,2021-3\n小三班,孙八,男,2022-2\n大一斑,李九,男,2021-5\n"));
    outcome = importFile(db, path, false);
    QCOMPARE(outcome.newClasses, (QStringList{QStringLiteral("大一斑"), QStringLiteral("小三班")}));
    QCOMPARE(import::newClassesText(outcome), QStringLiteral("新班级：大一斑、小三班"));
}

QTEST_GUILESS_MAIN(TestRosterMatch)
#include "tst_rostermatch.moc"

void TestRosterMatch::measuresTakeTheListsDay()
{
    // Each group of measures the list gives is kept as taken on the list's
    // day; a group it does not give keeps its own day. The same list again on
    // the same day changes nothing; on another day it dates its measures anew.
    TempDatabase db;
    db.addChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2021-3"), 17.0, 100.0}});
    db.exec(QStringLiteral("INSERT INTO child_checks (child_id, vision_day) VALUES (1, '2024-05-01')"));
    const QString path = m_dir.filePath(QStringLiteral("dated.csv"));
    write(path, QByteArray("班级,姓名,性别,出生年月,体重,身高,血色素\n"
                           "小一班,甲,男,2021-3,17,100,\n"
                           "小一班,乙,女,2021-4,,,120\n"));
    const auto days = [&] {
        return db.texts(QStringLiteral("SELECT child_id || ':' || coalesce(growth_day, '-') || ',' || coalesce(haemoglobin_day, '-') || ',' "
                                       "|| coalesce(vision_day, '-') FROM child_checks ORDER BY child_id"));
    };
    RosterOptions options;
    options.today = QDate(2024, 9, 2);
    import::RosterOutcome outcome = importFile(db, path, true, options);
    QCOMPARE(outcome.added, 1);
    QCOMPARE(outcome.updated, 1);
    QCOMPARE(days(), (QStringList{QStringLiteral("1:2024-09-02,-,2024-05-01"), QStringLiteral("2:-,2024-09-02,-")}));
    outcome = importFile(db, path, true, options);
    QCOMPARE(outcome.updated, 0);
    QCOMPARE(outcome.unchanged, 2);
    options.today = QDate(2024, 11, 5);
    outcome = importFile(db, path, false, options);
    QCOMPARE(outcome.updated, 2);
    QCOMPARE(days(), (QStringList{QStringLiteral("1:2024-09-02,-,2024-05-01"), QStringLiteral("2:-,2024-09-02,-")})); // a preview writes nothing
    importFile(db, path, true, options);
    QCOMPARE(days(), (QStringList{QStringLiteral("1:2024-11-05,-,2024-05-01"), QStringLiteral("2:-,2024-11-05,-")}));

    // A list with a column of days: each row's own, else the list's; a day
    // to come refuses its row, and so the list.
    write(path, QByteArray("姓名,性别,出生年月,体重,体检日期\n"
                           "甲,男,2021-3,17.2,2024-11-20\n"
                           "乙,女,2021-4,15.5,\n"));
    options.today = QDate(2024, 11, 25);
    outcome = importFile(db, path, true, options);
    QVERIFY(outcome.written);
    QCOMPARE(days(), (QStringList{QStringLiteral("1:2024-11-20,-,2024-05-01"), QStringLiteral("2:2024-11-25,2024-11-05,-")}));
    QCOMPARE(db.texts(QStringLiteral("SELECT count(*) FROM dat WHERE 姓名 = '测量日期'")), QStringList{QStringLiteral("0")});
    write(path, QByteArray("姓名,性别,出生年月,体重,体检日期\n"
                           "甲,男,2021-3,17.4,2024-12-20\n"));
    outcome = importFile(db, path, true, options);
    QVERIFY(!outcome.written);
    QVERIFY2(outcome.refusals.join(QString()).contains(QStringLiteral("还没有到")), qPrintable(outcome.refusals.join(QString())));
    QCOMPARE(days().first(), QStringLiteral("1:2024-11-20,-,2024-05-01"));
}
