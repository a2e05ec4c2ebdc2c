/*
 * Moves a small set of children up a class in a temporary database and checks the plan, the move,
 * its refusals and its undoing. Tests that need data call open() for a new file with six children,
 * act through store::Database, and read the outcome back from the file with classesOf(). Mappings
 * are usually the default promotion with a test's changes laid over it, and promote() then applies
 * them. A promotion leaves a record in the database, which later blocks a second one in the same
 * school year and lets undoPromotion() reverse it.
 */
#include "support.h"

#include "store/promotion.h"

#include <QDate>

// Lets ClassMove travel through QVariant, as the test data columns need; it has to stand outside
// any namespace and before the first such use.
Q_DECLARE_METATYPE(store::ClassMove)

using namespace testsupport;

namespace {

// Gives one "class:name" text per child in 编号 order, so whole lists can be compared. Without
// coalesce, a null class would make the joined text null and lose the name too.
QStringList classesOf(const TempDatabase &file)
{
    return file.texts(QStringLiteral("SELECT coalesce(班级, '') || ':' || 姓名 FROM dat ORDER BY 编号"));
}

} // namespace

class PromotionTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDatabase> m_file;

    // Starts afresh on each call, so a reference from an earlier call is no longer valid. The
    // children are named 童1 to 童6 in the order of the class list, with two in 小一班.
    store::Database &open()
    {
        m_file = std::make_unique<TempDatabase>();
        QList<Child> children;
        for (const char *cls : {"托班", "小一班", "小一班", "中一班", "大三班", "兴趣班"})
            children << Child{QString::fromUtf8(cls), QStringLiteral("童%1").arg(children.size() + 1)};
        m_file->addChildren(children);
        m_db = std::make_unique<store::Database>(m_file->path());
        return *m_db;
    }
    // Declared after m_file so that it is destroyed first, closing the database before its file
    // goes.
    std::unique_ptr<store::Database> m_db;

private slots:
    // Every class up at once: 小一班 goes to 中一班 and no further.
    void promote_data()
    {
        QTest::addColumn<QList<store::ClassMove>>("changes");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("moved");
        // No changes, so the default mapping applies: 童2 to 童5 move, while 托班 and 兴趣班 stay, which
        // makes 4.
        QTest::newRow("by default") << QList<store::ClassMove>{}
                                    << QStringList{QStringLiteral("托班:童1"), QStringLiteral("中一班:童2"), QStringLiteral("中一班:童3"),
                                                   QStringLiteral("大一班:童4"), QStringLiteral("已毕业:童5"), QStringLiteral("兴趣班:童6")}
                                    << 4;
        // Changes override the default class by class. 大三班 mapped to itself holds 童5 back and is
        // not counted; 童1 and 童6 now move along with 童2, 童3 and 童4, which makes 5.
        QTest::newRow("with a mapping")
            << QList<store::ClassMove>{{QStringLiteral("托班"), QStringLiteral("小一班")}, {QStringLiteral("大三班"), QStringLiteral("大三班")},
                                       {QStringLiteral("兴趣班"), QStringLiteral("中二班")}}
            << QStringList{QStringLiteral("小一班:童1"), QStringLiteral("中一班:童2"), QStringLiteral("中一班:童3"),
                           QStringLiteral("大一班:童4"), QStringLiteral("大三班:童5"), QStringLiteral("中二班:童6")}
            << 5;
    }
    void promote()
    {
        QFETCH(QList<store::ClassMove>, changes);
        QFETCH(QStringList, after);
        QFETCH(int, moved);
        store::Database &db = open();
        const QList<store::ClassMove> mapping = store::withChanges(store::defaultPromotion(), changes);
        const QList<store::ClassMove> plan = store::promotionPlan(db, mapping);
        // The plan carries the number of children for each class left behind; 童2 and 童3 make it 2
        // for 小一班 in both data rows.
        const auto planned = std::find_if(plan.begin(), plan.end(), [](const store::ClassMove &m) { return m.from == QStringLiteral("小一班"); });
        QCOMPARE(planned->children, 2);
        QCOMPARE(classesOf(*m_file).size(), 6); // the plan changes nothing
        QCOMPARE(store::promote(db, mapping), moved);
        QCOMPARE(classesOf(*m_file), after);
    }

    void mappingErrors()
    {
        // Naming a class twice is refused while the mapping is being built, before any database is
        // involved.
        QCOMPARE(failureOf([] {
                     store::withChanges(store::defaultPromotion(),
                                        {{QStringLiteral("托班"), QStringLiteral("小一班")}, {QStringLiteral("托班"), QStringLiteral("小二班")}});
                 }),
                 QStringLiteral("升班对照中“托班”出现了两次"));
        store::Database &db = open();
        // This mapping goes straight to promote(), which has to reject the missing target itself.
        QCOMPARE(failureOf([&] { store::promote(db, {{QStringLiteral("小一班"), QString()}}); }),
                 QStringLiteral("升班对照中“小一班”没有新班级"));
    }

    // A refused change leaves every class as it was.
    void refusedPromotionChangesNothing()
    {
        store::Database &db = open();
        const QStringList before = classesOf(*m_file);
        // Under the default mapping only 童5 becomes 已毕业, so one of four moves is refused and the
        // other three must not remain either.
        m_file->refuse(QStringLiteral("UPDATE ON dat"), QStringLiteral("NEW.班级 = '已毕业'"), QStringLiteral("refused"));
        QVERIFY(failureOf([&] { store::promote(db, store::defaultPromotion()); }).contains(QStringLiteral("refused")));
        QCOMPARE(classesOf(*m_file), before);
    }

    // One promotion a school year: a second, also one started at the same
    // time on another connection, moves nobody and says when the first was.
    void secondPromotionThisYear_refused()
    {
        store::Database &db = open();
        // A second connection to the same file: it can know of the first promotion only through
        // what the database holds.
        store::Database other(m_file->path());
        QVERIFY(store::promotedThisYear(db).isEmpty());
        QCOMPARE(store::promote(db, store::defaultPromotion()), 4);
        const QStringList once = classesOf(*m_file);
        const QString failure = failureOf([&] { store::promote(other, store::defaultPromotion()); });
        QVERIFY2(failure.contains(QStringLiteral("学年已于 %1 升过班").arg(QDate::currentDate().toString(Qt::ISODate))), qPrintable(failure));
        QCOMPARE(classesOf(*m_file), once);
        QVERIFY(!store::promotedThisYear(other).isEmpty());
        // With repeats allowed, the two children now in 中一班 and the one in 大一班 move on; 童5 has
        // already graduated, so the count is 3 and not 4.
        QCOMPARE(store::promote(other, store::defaultPromotion(), store::Repeat::Allow), 3);
    }

    // The last promotion taken back exactly, or not at all where a moved
    // child's class has changed since.
    void undo_takesTheLastPromotionBack()
    {
        store::Database &db = open();
        const QStringList before = classesOf(*m_file);
        QCOMPARE(failureOf([&] { store::undoPromotion(db); }), QStringLiteral("没有可以撤销的升班"));
        store::promote(db, store::defaultPromotion());
        const QStringList promoted = classesOf(*m_file);
        // Child 2 was promoted to 中一班, so another class there now blocks the whole undo, and the
        // message names the child's number.
        m_file->exec(QStringLiteral("UPDATE dat SET 班级 = '中二班' WHERE 编号 = 2"));
        QVERIFY(failureOf([&] { store::undoPromotion(db); }).contains(QStringLiteral("如编号 2")));
        // Back to the class the promotion gave, which clears the obstacle; the comparison below
        // then shows that the refused undo changed nobody else.
        m_file->exec(QStringLiteral("UPDATE dat SET 班级 = '中一班' WHERE 编号 = 2"));
        QCOMPARE(classesOf(*m_file), promoted);
        m_file->exec(QStringLiteral("DELETE FROM dat WHERE 编号 = 4")); // a moved child deleted since: no obstacle
        // Four children had moved and one of them is gone, so three are put back.
        QCOMPARE(store::undoPromotion(db), 3);
        QStringList expected = before;
        // Positions count from 0, so this takes out child 4, the deleted one.
        expected.removeAt(3);
        QCOMPARE(classesOf(*m_file), expected);
        QVERIFY(store::promotedThisYear(db).isEmpty()); // the year may be promoted again
        // Undoing uses up the record, so the same promotion cannot be taken back twice.
        QCOMPARE(failureOf([&] { store::undoPromotion(db); }), QStringLiteral("没有可以撤销的升班"));
    }

    void schoolYear_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("year");
        QTest::newRow("summer before") << QDate(2026, 7, 10) << 2026;
        QTest::newRow("autumn after") << QDate(2026, 9, 2) << 2026;
        QTest::newRow("new year's day") << QDate(2027, 1, 1) << 2026;
        // The year turns between this row and the next: 31 May 2027 still belongs to 2026, and 1
        // June 2027 opens 2027.
        QTest::newRow("end of May") << QDate(2027, 5, 31) << 2026;
        QTest::newRow("June") << QDate(2027, 6, 1) << 2027;
    }
    void schoolYear()
    {
        QFETCH(QDate, date);
        QFETCH(int, year);
        QCOMPARE(store::schoolYear(date), year);
    }

    // Classes the mapping does not name are told, with their children.
    void classesNotMoved_named()
    {
        store::Database &db = open();
        // The cases are a name with a trailing space, no class at all, and children who have
        // already graduated.
        m_file->addChildren({{QStringLiteral("大班 ")}, {QVariant()}, {QStringLiteral("已毕业")}});
        QList<QPair<QString, int>> staying;
        for (const store::ClassMove &m : store::classesNotMoved(db, store::defaultPromotion()))
            staying << qMakePair(m.from, m.children);
        // A null class is reported as an empty name, and "大班 " keeps its space so that it can be
        // told from a proper class. 已毕业 is not reported, nor is 托班, although its child stays put
        // by default.
        QCOMPARE(staying, (QList<QPair<QString, int>>{{QString(), 1}, {QStringLiteral("兴趣班"), 1}, {QStringLiteral("大班 "), 1}}));
    }

    // A new class is one line of text without spaces around it.
    void newClassName_checked_data()
    {
        QTest::addColumn<QString>("to");
        QTest::newRow("line break") << QStringLiteral("中一班\n大一班");
        QTest::newRow("carriage return") << QStringLiteral("中一班\r");
        QTest::newRow("tab") << QStringLiteral("中\t一班");
        QTest::newRow("trailing space") << QStringLiteral("中一班 ");
        // This character is invisible and is not a space, so a check for white space alone would
        // let it through.
        QTest::newRow("right-to-left override") << QStringLiteral("中一班\u202e");
    }
    void newClassName_checked()
    {
        QFETCH(QString, to);
        // The name is refused and not quietly trimmed, even where the odd character is only at the
        // end.
        QVERIFY(failureOf([&] { store::withChanges(store::defaultPromotion(), {{QStringLiteral("小一班"), to}}); })
                    .contains(QStringLiteral("不是班级名")));
        store::Database &db = open();
        const QStringList before = classesOf(*m_file);
        // Passing the mapping directly skips withChanges(), so this covers the check made by
        // promote() itself.
        QVERIFY(failureOf([&] { store::promote(db, {{QStringLiteral("小一班"), to}}); }).contains(QStringLiteral("不是班级名")));
        QCOMPARE(classesOf(*m_file), before);
    }

    // The check-up kept or not: children whose measures no kept check-up holds.
    void childrenNotArchived()
    {
        store::Database &db = open();
        QCOMPARE(store::childrenNotArchived(db), 0); // nobody measured
        // Children 1 and 2 now have measures but no check-up that holds them, so both count.
        m_file->exec(QStringLiteral("UPDATE dat SET 体重 = 15, 身高 = 100 WHERE 编号 <= 2"));
        QCOMPARE(store::childrenNotArchived(db), 2);
        // The check-up has the same weight and height as child 1's current measures, which leaves
        // only child 2.
        m_file->exec(QStringLiteral("INSERT INTO checkups (child_id, date, weight, height) VALUES (1, '2025-09-01', 15, 100)"));
        QCOMPARE(store::childrenNotArchived(db), 1);
    }
};

QTEST_GUILESS_MAIN(PromotionTest)
#include "tst_promotion.moc"
