/*
 * Runs evaluateChildren() on small temporary databases and checks the grades in the file, the
 * messages, the summary, and the cursor and state of the view. In most cases prepare() fills a
 * database and opens a session on it, run() evaluates and turns a thrown error into text, and
 * gradesOnDisk() reads the result back without going through the view. prepare() must come first,
 * because the other helpers use the file and session it creates; cleanup() drops both after each
 * case. A few cases build their own session or database instead, and one starts the real program
 * and kills it. main() runs the whole class once per view mode.
 */
#include "support.h"

#include "evaluation/run.h"
#include "store/base/error.h"
#include "store/normsets.h"
#include "store/records/session.h"

#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

using namespace testsupport;

namespace {

// Ages are counted up to this day: a birth of 2003-5 gives 3 years 11 months, key 311, and 2003-4
// gives exactly 4 years, key 40.
const QString kCutoff = QStringLiteral("2007-4-1");

// The values fill Child by position: class, name, sex, birth, weight, height. A null QVariant
// stands for a measure that was not taken.
Child boy(const QString &name, const QString &birth, QVariant weight, QVariant height, const QString &cls = QStringLiteral("小一班"))
{
    return {cls, name, QStringLiteral("男"), birth, weight, height};
}
Child girl(const QString &name, const QString &birth, QVariant weight, QVariant height, const QString &cls = QStringLiteral("小一班"))
{
    return {cls, name, QStringLiteral("女"), birth, weight, height};
}

} // namespace

// Every case runs twice: on a view the window shows (the run goes row by
// row) and on a forward-only view (the command line's, graded in one pass,
// going row by row only to say what failed): the files and the messages
// must come out the same.
class RunTest : public QObject
{
    Q_OBJECT

public:
    explicit RunTest(bool onePass) : m_onePass(onePass) {}

private:
    const bool m_onePass;
    // Declared before m_session so that it is destroyed after it: members go in reverse order, and
    // the session must let go of the file first.
    std::unique_ptr<TempDatabase> m_file;
    std::unique_ptr<store::Session> m_session;

    // Norms for key 311 (born 2003-5, cut-off 2007-4-1) and 40 (born 2003-4).
    void prepare(const QList<Child> &children)
    {
        m_file = std::make_unique<TempDatabase>();
        // In each pair of numbers the mean comes first, then the SD. bz and bg hold the boys'
        // weight and height, gz and gg the girls'. Only these two ages have rows, so a child of
        // another age meets a missing row.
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
        // The mode is chosen before the view is opened. This line is the only difference between
        // the two passes over the class.
        m_session->children().setForwardOnly(m_onePass);
        m_session->open(m_file->path());
    }
    // Returns an empty string on success and the error's message otherwise. A child that cannot be
    // graded is no error here; it shows up in m_summary only.
    QString run(const QString &cutoff = kCutoff)
    {
        try {
            m_summary = evaluation::evaluateChildren(m_session->children(), m_session->normLookup(), cutoff);
        } catch (const store::Error &e) {
            return e.message();
        }
        return QString();
    }
    // Assigned only when a run succeeds. After a failed run it still holds the numbers of the one
    // before, and cleanup() does not reset it, so read it only after run() returned an empty
    // string.
    evaluation::RunSummary m_summary;
    QStringList gradesOnDisk() const
    {
        // In SQL, joining NULL with text gives NULL, so without coalesce one missing grade would
        // hide the other. The order is by 编号, whatever the view's own sort is.
        return m_file->texts(QStringLiteral("SELECT coalesce(体重评价, '-') || '/' || coalesce(身高评价, '-') FROM dat ORDER BY 编号"));
    }

private slots:
    // Qt Test calls this after each case and each data row, also after a failed one. The session
    // goes first, while its file still exists.
    void cleanup()
    {
        m_session.reset();
        m_file.reset();
    }

    void grades_byAgeKeySexAndFirstNormRow()
    {
        // The first child also proves which norm row counts: with the second bz row for 311 (mean
        // 0, SD 1) his 12 would score 12 and read 上 instead of 中下.
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100),
                 girl(QStringLiteral("乙"), QStringLiteral("2003-5"), QVariant(), 103),
                 girl(QStringLiteral("丙"), QStringLiteral("2003-04"), 17, 91)});
        QCOMPARE(run(), QString());
        // 甲: (12-15)/2 = -1.5, (100-100)/4 = 0;  乙: no weight, no weight grade, (103-98)/4 = 1.25;
        // 丙 (key 40): (17-14)/2 = 1.5, (91-98)/4 = -1.75.
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("中下/中十"), QStringLiteral("-/中上"), QStringLiteral("中上/中下")}));
        // 乙 has a height grade but still counts as not evaluated, because one of her two measures
        // is missing.
        QCOMPARE(evaluation::summaryText(m_summary), QStringLiteral("已评价 2 名儿童；未评价：1 名缺体重/身高。"));
        QCOMPARE(m_session->children().state(), store::RecordSet::State::Browse);
        // One pass leaves the cursor where the view began; row by row ends at the last child.
        QCOMPARE(m_session->children().atEnd(), !m_onePass);
        QCOMPARE(m_session->children().currentIndex(), m_onePass ? 0 : 2);
    }

    // The sex must match exactly, so "M", a leading blank and NULL are all passed over. Such a
    // child keeps its old grade: the 上 set on the first row survives, whereas a child with a
    // faulty value has its grades cleared.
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
        QCOMPARE(evaluation::summaryText(m_summary), QStringLiteral("已评价 1 名儿童；未评价：3 名性别不是“男”或“女”。"));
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
        // (12 - 15) / 2 = -1.5 and (16 - 15) / 2 = 0.5 for the two in the class. 甲 sits between
        // them in the file and would read 上 for his 20 if the filter were ignored.
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("中下/中十"), QStringLiteral("-/-"), QStringLiteral("中十/中十")}));
        // Ends on the last row of the view: 乙 (yi) after 丙 (bing).
        QCOMPARE(children.field(QStringLiteral("姓名")).text(), QStringLiteral("乙"));
    }

    // A child that cannot be graded stops nothing: its grades are cleared,
    // it is named with why, and the children after it are graded.
    void childNotGradable_clearedNamed_othersGraded_data()
    {
        QTest::addColumn<Child>("third");
        QTest::addColumn<QString>("why");
        // 2003-6 makes the child 3 years 10 months old, key 310, for which prepare() adds no row.
        // The 编号 is 3 because this child is inserted third.
        QTest::newRow("no norm row") << boy(QStringLiteral("丙"), QStringLiteral("2003-6"), 12, 100)
                                     << QStringLiteral("编号 3，小一班，丙：标准表 bz 中没有 岁月=310 这一行");
        // Without a weight the weight table is not consulted, so the height table bg is the first
        // to miss the row.
        QTest::newRow("no norm row, no weight") << boy(QStringLiteral("丙"), QStringLiteral("2003-6"), QVariant(), 100)
                                                << QStringLiteral("编号 3，小一班，丙：标准表 bg 中没有 岁月=310 这一行");
        // This child's key 310 has no norm row either, yet the message is about the weight: the
        // range check has to come before the lookup.
        QTest::newRow("a weight of 0") << boy(QStringLiteral("丙"), QStringLiteral("2003-6"), 0, 100)
                                       << QStringLiteral("编号 3，小一班，丙：体重“0”不在 0.5～200 之间");
        QTest::newRow("a weight of 1460") << boy(QStringLiteral("丙"), QStringLiteral("2003-5"), 1460, 100)
                                          << QStringLiteral("编号 3，小一班，丙：体重“1460”不在 0.5～200 之间");
        QTest::newRow("a height of 1005") << boy(QStringLiteral("丙"), QStringLiteral("2003-5"), 12, 1005)
                                          << QStringLiteral("编号 3，小一班，丙：身高“1005”不在 20～250 之间");
        // A weight that reads but that no boy of four can have: judged as the report judges it.
        QTest::newRow("195 typed for 19.5") << boy(QStringLiteral("丙"), QStringLiteral("2003-4"), 195, 100)
                                            << QStringLiteral("编号 3，小一班，丙：体重 195 与年龄、性别不符：年龄别体重 Z 值 +64.1，超出 −6～+5，请复测");
        // The oldest row is found by age, not by the number the key looks like: 40 is 4 years 0
        // months and lies above 311, which is 3 years 11 months.
        QTest::newRow("older than the norm table") << boy(QStringLiteral("丙"), QStringLiteral("2002-4"), 12, 100)
                                                   << QStringLiteral("编号 3，小一班，丙：标准表 bz 只到 4 岁 0 个月，没有 岁月=50 这一行");
        QTest::newRow("birth holds a day") << boy(QStringLiteral("丙"), QStringLiteral("2003-5-12"), 12, 100)
                                           << QStringLiteral("编号 3，小一班，丙：出生年月“2003-5-12”不是有效的年月，应写成“年-月”，如 2003-5");
        QTest::newRow("empty birth") << girl(QStringLiteral("丙"), QString(), 12, 100) << QStringLiteral("编号 3，小一班，丙：出生年月为空");
        // With no name the label ends after the class, and a NULL birth is reported in the same
        // words as an empty one.
        QTest::newRow("null birth, no name") << Child{QStringLiteral("小一班"), QVariant(), QStringLiteral("女"), QVariant(), 12, 100}
                                             << QStringLiteral("编号 3，小一班：出生年月为空");
        QTest::newRow("weight is text") << girl(QStringLiteral("丙"), QStringLiteral("2003-5"), QStringLiteral("12kg"), 100)
                                        << QStringLiteral("编号 3，小一班，丙：体重“12kg”不是数字");
        QTest::newRow("cut-off before birth") << boy(QStringLiteral("丙"), QStringLiteral("2008-1"), 12, 100)
                                              << QStringLiteral("编号 3，小一班，丙：出生年月晚于截止日期");
        // 11 years 0 months would read as key 110, the key of 1 year 10 months.
        QTest::newRow("eleven years old") << boy(QStringLiteral("丙"), QStringLiteral("1996-4"), 12, 100)
                                          << QStringLiteral("编号 3，小一班，丙：年龄 11 岁 0 个月，岁月“110”会被当作更小的年龄，请检查出生年月和截止日期");
        QTest::newRow("ten years old") << girl(QStringLiteral("丙"), QStringLiteral("1997-1"), 12, 100)
                                       << QStringLiteral("编号 3，小一班，丙：年龄 10 岁 3 个月，岁月“103”会被当作更小的年龄，请检查出生年月和截止日期");
    }
    void childNotGradable_clearedNamed_othersGraded()
    {
        QFETCH(Child, third);
        QFETCH(QString, why);
        TAVRISK_NUMBER_ON_SERVER(third.weight);
        TAVRISK_NUMBER_ON_SERVER(third.height);
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100), girl(QStringLiteral("乙"), QStringLiteral("2003-5"), 14, 98),
                 third, boy(QStringLiteral("丁"), QStringLiteral("2003-5"), 12, 100)});
        // A row for 110 exists, as in every norm table: an eleven-year-old must not find it.
        m_file->addNorm(QStringLiteral("bz"), QStringLiteral("110"), 12, 1);
        // The same trap for the ten-year-old girl, in the girls' table. With these rows a bare
        // lookup would score her 12 as (12 - 12) / 1 = 0 and grade it 中十 without any complaint.
        m_file->addNorm(QStringLiteral("gz"), QStringLiteral("103"), 12, 1);
        // Grades of an earlier run do not outlive a child's new faults.
        m_file->exec(QStringLiteral("UPDATE dat SET 体重评价 = '上', 身高评价 = '上'"));
        QCOMPARE(run(), QString());
        // The reason is compared word for word. For the weight of 195 the norm rows here would
        // give (195 - 15) / 2 = 90, so the +64.1 in its message must come from another reference
        // than these tables.
        QCOMPARE(m_summary.ungradedWhy, QStringList{why});
        QCOMPARE(m_summary.ungraded, 1);
        QCOMPARE(m_summary.graded, 3);
        QVERIFY(!m_summary.whole());
        QCOMPARE(evaluation::summaryText(m_summary), QStringLiteral("已评价 3 名儿童；未评价：1 名不能评价（评价已清空）。"));
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("中下/中十"), QStringLiteral("中十/中十"), QStringLiteral("-/-"),
                                              QStringLiteral("中下/中十")}));
    }

    // The standard in force covers children under seven: a seven-year-old is
    // not graded, and the message says why.
    void standardInForce_sevenYearOld_isNotGraded()
    {
        // Built without prepare(), because the norm rows must come from the named standard and not
        // from the test's own. The view keeps its default mode, so both passes do the same here.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        store::createDatabase(path, QStringLiteral("ws423-2022"), false);
        {
            // The inner block ends this connection before the session opens the file.
            store::Database db(path);
            db.exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) VALUES "
                                   "('大三班', '甲', '男', '2000-6', 22, 118), ('大三班', '乙', '女', '2000-3', 22, 118)"));
        }
        store::Session session;
        session.open(path);
        const evaluation::RunSummary summary = evaluation::evaluateChildren(session.children(), session.normLookup(), kCutoff);
        QCOMPARE(summary.graded, 1);
        // Up to 2007-4-1 the boy is 6 years 10 months old and still covered; the girl is 7 years 1
        // month, key 71, past the last row at 6 years 11 months.
        QCOMPARE(summary.ungradedWhy, QStringList{QStringLiteral("编号 2，大三班，乙：标准表 gz 只到 6 岁 11 个月，没有 岁月=71 这一行")});
    }

    // The height step fails after the weight was graded: the child keeps
    // neither grade.
    void heightStepFails_bothGradesCleared()
    {
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100), girl(QStringLiteral("乙"), QStringLiteral("2003-5"), 16, 98)});
        // Only the girls' height table is spoilt. The boy does not use it, and the girl's weight
        // passes first with (16 - 14) / 2 = 1, so there is a weight grade to take back.
        m_file->exec(QStringLiteral("UPDATE gg SET \"SD\" = 0"));
        QCOMPARE(run(), QString());
        QCOMPARE(m_summary.ungradedWhy, QStringList{QStringLiteral("编号 2，小一班，乙：标准表 gg 中 岁月=311 这一行的 SD 为 0")});
        QCOMPARE(m_session->children().state(), store::RecordSet::State::Browse);
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("中下/中十"), QStringLiteral("-/-")}));
    }

    // A norm row no growth standard has (a negative SD, a mean in the wrong
    // unit) grades nobody: each child who needs it is named with the row, as
    // at an SD of 0.
    void implausibleNormRow_refused_data()
    {
        // Each row names a norm table and the SET part of an UPDATE that spoils it.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("change");
        QTest::newRow("negative SD") << "bz" << "\"SD\" = -1.2";
        QTest::newRow("SD far too large") << "bg" << "\"SD\" = 25";
        QTest::newRow("a weight of a ton") << "bz" << "\"X\" = 1000";
        QTest::newRow("a height in metres") << "bg" << "\"X\" = 1.1";
        QTest::newRow("a weight below a newborn's") << "bz" << "\"X\" = 0.5";
    }
    void implausibleNormRow_refused()
    {
        QFETCH(QString, table);
        QFETCH(QString, change);
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100)});
        // There is no WHERE, so every row of the table changes, the duplicate for 311 included; no
        // sound row is left to fall back on.
        m_file->exec(QStringLiteral("UPDATE %1 SET %2").arg(table, change));
        QCOMPARE(run(), QString());
        // value(0) gives an empty string if nobody was refused, so the check below fails with a
        // message instead of reading past the end of the list.
        const QString why = m_summary.ungradedWhy.value(0);
        QVERIFY2(why.contains(QStringLiteral("标准表 %1 中 岁月=311 这一行有误").arg(table)), qPrintable(why));
        // One bad table costs the child both grades, even though the other measure has a sound
        // norm row.
        QCOMPARE(gradesOnDisk(), QStringList{QStringLiteral("-/-")});
    }

    void invalidCutoff_stopsAtFirstChild_beforeAnyChange()
    {
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100), boy(QStringLiteral("乙"), QStringLiteral("2003-5"), 12, 100)});
        // April has 30 days. A bad cut-off spoils the whole run and is therefore thrown, not noted
        // against each child; the cursor must still be on the first child afterwards.
        QCOMPARE(run(QStringLiteral("2007-4-31")), QStringLiteral("'2007-4-31' is not a valid date"));
        QCOMPARE(run(QStringLiteral(" ")), QStringLiteral("' ' is not a valid date"));
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("-/-"), QStringLiteral("-/-")}));
        QCOMPARE(m_session->children().currentIndex(), 0);
    }

    void emptyView_checksTheCutoff_andGradesNobody()
    {
        prepare({});
        // The cut-off is checked even when there is no child to use it on, so a typing error is
        // not hidden by an empty view.
        QCOMPARE(run(QStringLiteral("not a date")), QStringLiteral("'not a date' is not a valid date"));
        QCOMPARE(run(), QString());
        QCOMPARE(evaluation::summaryText(m_summary), QStringLiteral("没有评价任何儿童：没有显示的儿童。"));
    }

    // A measure taken away leaves no grade behind; the other measure is still graded.
    void missingMeasure_clearsItsGrade_data()
    {
        QTest::addColumn<QVariant>("weight");
        QTest::addColumn<QVariant>("height");
        QTest::addColumn<QString>("grades");
        QTest::newRow("no weight") << QVariant() << QVariant(100) << QStringLiteral("-/中十");
        // A text of blanks only counts as no measure at all, unlike "12kg", which is reported as
        // not a number.
        QTest::newRow("blank weight text") << QVariant(QStringLiteral("  ")) << QVariant(100) << QStringLiteral("-/中十");
        QTest::newRow("no height") << QVariant(12) << QVariant() << QStringLiteral("中下/-");
        QTest::newRow("neither") << QVariant() << QVariant() << QStringLiteral("-/-");
    }
    void missingMeasure_clearsItsGrade()
    {
        QFETCH(QVariant, weight);
        QFETCH(QVariant, height);
        TAVRISK_NUMBER_ON_SERVER(weight);
        TAVRISK_NUMBER_ON_SERVER(height);
        QFETCH(QString, grades);
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), weight, height)});
        // Old grades are put in first, so a "-" in the result proves that the run cleared the
        // grade and did not merely leave it empty.
        m_file->exec(QStringLiteral("UPDATE dat SET 体重评价 = '上', 身高评价 = '上'"));
        QCOMPARE(run(), QString());
        QCOMPARE(gradesOnDisk(), QStringList{grades});
        // A "-" for either measure puts the child under unmeasured, even if the other measure was
        // graded.
        const bool whole = !grades.contains(QLatin1Char('-'));
        QCOMPARE(m_summary.graded, whole ? 1 : 0);
        QCOMPARE(m_summary.unmeasured, whole ? 0 : 1);
    }

    // The run grades what the file holds, not what the view read before it.
    void run_readsRowsAfresh_notTheViewsCopy()
    {
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100)});
        store::RecordSet &children = m_session->children();
        for (int c = 0; c < children.columnCount(); ++c)
            children.fieldAt(c).value(); // the view has read the whole row
        QCOMPARE(children.field(QStringLiteral("体重")).number(), 12.0);
        // Changed through m_file, behind the back of the view, which still holds 12. A run on the
        // old copy would grade 中下; (20 - 15) / 2 = 2.5 gives 上.
        m_file->exec(QStringLiteral("UPDATE dat SET 体重 = 20"));
        QCOMPARE(run(), QString());
        QCOMPARE(gradesOnDisk(), QStringList{QStringLiteral("上/中十")});
    }

    // A save refused part-way through a group of saves keeps the grades of
    // the children before it and touches none after it; the connection is
    // left able to write: a second run then grades every child.
    void refusedSave_inAGroup_keepsEarlierChildren_data()
    {
        // The rows assume groups of 32 saves: 1 to 32, 33 to 64, and a partial one from 65 to 75.
        // If the group size changes, these numbers and the 75 children below must follow, or the
        // edges are no longer tested.
        QTest::addColumn<int>("refused");
        QTest::newRow("first of a group") << 1;
        QTest::newRow("middle of the first group") << 20;
        QTest::newRow("last of the first group") << 32;
        QTest::newRow("first of the second group") << 33;
        QTest::newRow("middle of the second group") << 45;
        QTest::newRow("in the last, partial group") << 70;
        QTest::newRow("the very last child") << 75;
    }
    void refusedSave_inAGroup_keepsEarlierChildren()
    {
        QFETCH(int, refused);
        QList<Child> children;
        for (int i = 1; i <= 75; ++i)
            children << boy(QStringLiteral("童%1").arg(i), QStringLiteral("2003-5"), 12, 100);
        prepare(children);
        // Only the save of this one child fails; the rows around it could be written.
        m_file->refuse(QStringLiteral("UPDATE ON dat"), QStringLiteral("NEW.编号 = %1").arg(refused), QStringLiteral("不许改"));
        QCOMPARE(run(), QStringLiteral("ADOQuery5: 不许改（编号 %1 的记录没有保存）").arg(refused));
        const QStringList grades = gradesOnDisk();
        // The index starts at 0 and 编号 at 1, hence i + 1. With 45 refused, children 33 to 44 must
        // keep their grades although they share its group, so undoing the whole group would not
        // pass.
        for (int i = 0; i < grades.size(); ++i)
            QCOMPARE(grades.at(i), i + 1 < refused ? QStringLiteral("中下/中十") : QStringLiteral("-/-"));
        QCOMPARE(m_session->children().state(), store::RecordSet::State::Browse);

        m_file->dropRefusal(QStringLiteral("dat"));
        // The same session is used again: a transaction left open or a view stuck in editing after
        // the failure would show here.
        QCOMPARE(run(), QString());
        QCOMPARE(gradesOnDisk(), QStringList(75, QStringLiteral("中下/中十")));
    }

    void missingNormTable_failsWhenFirstNeeded()
    {
        prepare({boy(QStringLiteral("甲"), QStringLiteral("2003-5"), 12, 100), girl(QStringLiteral("乙"), QStringLiteral("2003-5"), 14, 98)});
        m_file->exec(QStringLiteral("DROP TABLE gz"));
        // A missing table is thrown and ends the run, unlike a missing row, which only costs one
        // child its grades. The boy before her needs bz and bg only and keeps his.
        QCOMPARE(run(), QStringLiteral("ADOQuery6: no such table: gz"));
        QCOMPARE(gradesOnDisk(), (QStringList{QStringLiteral("中下/中十"), QStringLiteral("-/-")}));
    }

    // The session was never opened. That must be an error, not a run over an empty view that
    // reports no children.
    void closedView_fails()
    {
        store::Session session;
        try {
            evaluation::evaluateChildren(session.children(), session.normLookup(), kCutoff);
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
            // The 400000 children make the run last long enough to be interrupted. Odd numbers are
            // girls born in 2004, even ones boys born in 2003: 1 is a girl of 2004-2 with 13 and
            // 89, 2 a boy of 2003-3 with 16 and 98. Their values must stay gradable, because the
            // last check expects two grades for each child.
            db.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) "
                "INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) "
                "SELECT '小一班', 'c' || i, CASE i % 2 WHEN 0 THEN '男' ELSE '女' END, "
                "(2003 + i % 2) || '-' || (1 + i % 12), 12 + 2 * (1 - i % 2) + i % 5, 88 + 8 * (1 - i % 2) + i % 10 FROM n"));
        }
        // SQLite keeps its rollback journal beside the database under this name while a
        // transaction is writing.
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
        // A little longer, so that the kill falls among the saves and not right at the first one.
        QThread::msleep(50);
        process.kill();
        process.waitForFinished();
        // Proves that the kill struck a running process. Had the run finished first, the exit
        // would be normal and the checks below would say nothing about an interrupted one.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);

        // The first read through this connection finds the journal left behind, and SQLite rolls
        // the unfinished transaction back before it answers.
        store::Database db(path);
        // Gives the first column of the first row. The query is local and ends with the call, so
        // no open read stands in the way of the second process, although db stays open.
        auto single = [&](const QString &sql) {
            QSqlQuery q = db.prepare(sql);
            db.exec(q);
            q.next();
            return q.value(0);
        };
        QCOMPARE(single(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        // Not one grade may remain: a killed run is undone as a whole, whereas a refused save
        // keeps the children before it.
        QCOMPARE(single(QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NOT NULL OR 身高评价 IS NOT NULL")).toInt(), 0);
        QCOMPARE(single(QStringLiteral("SELECT count(*) FROM dat")).toInt(), 400000);

        process.start(QStringLiteral(TAVRISK_BINARY), arguments);
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        // The OR matters: a child with only one of its two grades would count as a failure of the
        // second run.
        QCOMPARE(single(QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NULL OR 身高评价 IS NULL")).toInt(), 0);
    }
};

int main(int argc, char *argv[])
{
    // Must exist before the tests run, since QProcess and the rest of Qt rely on an application
    // object.
    QCoreApplication application(argc, argv);
    RunTest rowByRow(false), onePass(true);
    const int failed = QTest::qExec(&rowByRow, argc, argv);
    // The first count is stored before the second pass starts, so a failure in one mode does not
    // keep the other from running. The sum is 0 only if both passed.
    return failed + QTest::qExec(&onePass, argc, argv);
}
#include "tst_run.moc"
