/*
 * Exercises RecordSet, a cursor over a table that loads, edits, filters, sorts and saves rows.
 * Most tests call openChildren, drive the cursor through m_set, and then look at the stored data
 * through m_file, whose reads show only what has really been saved. The forward-only and command
 * tests build their own database and set instead, because options such as the walking direction
 * are chosen before opening. The same tests run against a database file or a server, so some
 * expectations branch on onServer() or inDistrict().
 */
#include "support.h"

#include "store/base/values.h"

#include "store/database.h"
#include "store/base/error.h"
#include "store/records/querytext.h"
#include "store/records/recordset.h"
#include "store/records/session.h"

#include <QSignalSpy>

using namespace testsupport;
using store::RecordSet;

namespace {

// The names of a view's rows from first to last, walking it as a run does.
QStringList walk(RecordSet &set, const QString &column = QStringLiteral("姓名"))
{
    // Walking moves the cursor of the set passed in, and next() saves a row left in edit.
    // Afterwards the set is at its end with the last row still current, so callers that need
    // another row must move again.
    QStringList names;
    for (set.first(); !set.atEnd(); set.next())
        names << set.field(column).text();
    return names;
}

} // namespace

// Qt Test runs every private slot as a test, feeds it from the slot of the same name ending in
// _data where there is one, and calls cleanup after each run.
class RecordSetTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ChildrenView> m_view;
    // These three pointers are borrowed from m_view, which owns the objects. They are valid only
    // from openChildren until m_view is reset or replaced.
    TempDatabase *m_file = nullptr;
    store::Database *m_db = nullptr;
    RecordSet *m_set = nullptr;

    // Gives the test a fresh database holding these children and an open set on it. Children get
    // their 编号 in list order, starting at 1, which later queries and messages rely on.
    void openChildren(const QList<Child> &children)
    {
        // Replacing m_view destroys any earlier view, so the three pointers must be taken anew
        // right after it.
        m_view = std::make_unique<ChildrenView>(children);
        m_file = &m_view->file;
        m_db = m_view->db.get();
        m_set = m_view->set.get();
    }

private slots:
    // Runs after every test and every data row, so no open connection or changed row is carried
    // into the next one.
    void cleanup()
    {
        m_view.reset();
    }

    void closedSet_failsWithItsName()
    {
        // The set has no database at all, so both calls have to fail on the closed check before
        // they would need one. The set's name leads the message, which tells the user which query
        // failed.
        RecordSet set(nullptr, QStringLiteral("ADOQuery5"));
        QCOMPARE(failureOf([&] { set.first(); }),
                 QStringLiteral("ADOQuery5: Cannot perform this operation on a closed dataset"));
        QCOMPARE(failureOf([&] { set.edit(); }),
                 QStringLiteral("ADOQuery5: Cannot perform this operation on a closed dataset"));
        QVERIFY(!set.isActive());
    }

    void openingMissingTable_failsAndStaysClosed()
    {
        openChildren({});
        RecordSet set(m_db, QStringLiteral("ADOQuery1"));
        set.setSql(QStringLiteral("select * from nope"));
        // Setting the SQL alone does not look for the table; the failure comes from open(), with
        // the database's message behind the set's name.
        QCOMPARE(failureOf([&] { set.open(); }), QStringLiteral("ADOQuery1: no such table: nope"));
        QVERIFY(!set.isActive());
    }

    void fieldByName_unknownName_failsWithName()
    {
        // A Child is filled by position: 班级, 姓名, 性别, 出生年月, 体重, 身高. Trailing values may be left
        // out.
        openChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2003-5"), 15, 100}});
        QCOMPARE(failureOf([&] { m_set->field(QStringLiteral("体重X")); }),
                 QStringLiteral("ADOQuery5: Field '体重X' not found"));
    }

    void emptySet_isAtEndAtOnce_andReadsEmpty()
    {
        // With no row to stand on, reading a known column must not fail: it gives 0 as a number
        // and an empty text, so callers need no check of their own before reading.
        openChildren({});
        m_set->first();
        QVERIFY(m_set->atEnd());
        QCOMPARE(m_set->rowCount(), 0);
        QCOMPARE(m_set->field(QStringLiteral("体重")).number(), 0.0);
        QCOMPARE(m_set->field(QStringLiteral("姓名")).text(), QString());
    }

    void next_atLastRow_setsEndAndStays()
    {
        // The end is a state beside the cursor, not a position after the last row. With two rows
        // the index stays 1 once next() has run past 乙, and fields still read 乙.
        openChildren({{QVariant(), QStringLiteral("甲")}, {QVariant(), QStringLiteral("乙")}});
        QCOMPARE(walk(*m_set), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
        QVERIFY(m_set->atEnd());
        QCOMPARE(m_set->currentIndex(), 1);
        QCOMPARE(m_set->field(QStringLiteral("姓名")).text(), QStringLiteral("乙"));
    }

    // Backwards to the first row and past it: every row read on the way,
    // the change made on a row saved when the cursor leaves it backwards,
    // and the first row stays current at the start.
    void prior_backToTheFirstRow_savesOnTheWay()
    {
        openChildren({{QVariant(), QStringLiteral("甲")}, {QVariant(), QStringLiteral("乙")}, {QVariant(), QStringLiteral("丙")}});
        // The walk starts on 丙, the third row, and takes three prior() calls: to 乙, to 甲, and one
        // that finds nothing before 甲.
        m_set->last();
        QStringList names;
        for (int step = 0; step < 3; ++step) {
            names << m_set->field(QStringLiteral("姓名")).text();
            // Step 1 stands on 乙. The change is not posted here, so it reaches the file only if
            // prior() saves before it moves.
            if (step == 1) {
                m_set->edit();
                m_set->field(QStringLiteral("体重评价")).setText(QStringLiteral("中十"));
            }
            // Standing on the first row is not yet being at the start: at step 2 the cursor is on
            // 甲 with index 0, and atStart() turns true only after the prior() that cannot move.
            QVERIFY(!m_set->atStart());
            m_set->prior();
        }
        QCOMPARE(names, (QStringList{QStringLiteral("丙"), QStringLiteral("乙"), QStringLiteral("甲")}));
        QVERIFY(m_set->atStart());
        QCOMPARE(m_set->currentIndex(), 0);
        QCOMPARE(m_set->field(QStringLiteral("姓名")).text(), QStringLiteral("甲"));
        // coalesce turns NULL into '-', so the rows that were never edited can be told from the
        // saved one.
        QCOMPARE(m_file->texts(QStringLiteral("SELECT coalesce(体重评价, '-') FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("-"), QStringLiteral("中十"), QStringLiteral("-")}));
        // And on from there: a second change on the same connection reaches the file.
        m_set->edit();
        m_set->field(QStringLiteral("体重评价")).setText(QStringLiteral("中上"));
        m_set->next();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT coalesce(体重评价, '-') FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("中上"), QStringLiteral("中十"), QStringLiteral("-")}));
    }

    // The text and the number of one stored value are checked separately, since the text is tidied
    // for display and the number is not.
    void values_readAsTheViewShowsThem_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::newRow("whole") << QVariant(15.0) << QStringLiteral("15") << 15.0;
        QTest::newRow("fraction") << QVariant(15.5) << QStringLiteral("15.5") << 15.5;
        // The text drops the rounding noise of the double and shows 98.9, but number() must return
        // the stored value unchanged, so calculations do not work on a rounded one.
        QTest::newRow("binary noise") << QVariant(98.90000000000001) << QStringLiteral("98.9") << 98.90000000000001;
        // NULL reads as an empty text and as 0.0, the same as a field of an empty set.
        QTest::newRow("null") << QVariant() << QString() << 0.0;
    }
    void values_readAsTheViewShowsThem()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, text);
        QFETCH(double, number);
        openChildren({{QVariant(), QStringLiteral("甲"), QVariant(), QVariant(), stored}});
        QCOMPARE(m_set->field(QStringLiteral("体重")).text(), text);
        QCOMPARE(m_set->field(QStringLiteral("体重")).number(), number);
    }

    void textInNumberColumn_failsAsFloat()
    {
        // An SQLite column takes text it cannot convert to a number, so a file can really hold 十五
        // under 体重.
        TAVRISK_FILE_ONLY("a server's number column holds numbers only");
        openChildren({{QVariant(), QStringLiteral("甲"), QVariant(), QVariant(), QStringLiteral("十五")}});
        // Reading the value as text works and shows what is stored; only asking for a number
        // fails. The bad value can therefore be seen and corrected.
        QCOMPARE(m_set->field(QStringLiteral("体重")).text(), QStringLiteral("十五"));
        QCOMPARE(failureOf([&] { m_set->field(QStringLiteral("体重")).number(); }),
                 QStringLiteral("'十五' is not a valid floating point value"));
    }

    // Text set on a number column is converted at once, so a bad entry fails at setText and not
    // later at the save.
    void setAsString_numberColumn_refusesText_keepsEditing()
    {
        openChildren({{QVariant(), QStringLiteral("甲"), QVariant(), QVariant(), 15.0}});
        m_set->edit();
        // The field is fetched once and used across two edits and posts. It reads the current row
        // each time rather than holding a copy of the value.
        const store::Field weight = m_set->field(QStringLiteral("体重"));
        QCOMPARE(failureOf([&] { weight.setText(QStringLiteral("abc")); }),
                 QStringLiteral("'abc' is not a valid floating point value"));
        // The refused text leaves both the edit and the old value 15 in place, so the user can
        // simply type again.
        QCOMPARE(m_set->state(), RecordSet::State::Edit);
        QCOMPARE(weight.number(), 15.0);
        // Blanks around a number are ignored: " 16.5 " is stored as the number 16.5.
        weight.setText(QStringLiteral(" 16.5 "));
        m_set->post();
        QCOMPARE(m_file->column(QStringLiteral("SELECT 体重 FROM dat")), QVariantList{16.5});
        m_set->edit();
        // Emptying a number column stores NULL, not 0, so an unmeasured child is not taken for one
        // weighing nothing.
        weight.setText(QString());
        m_set->post();
        QVERIFY(m_file->column(QStringLiteral("SELECT 体重 FROM dat")).at(0).isNull());
    }

    // An opened set is in Browse. Neither changing a field nor posting starts an edit by itself;
    // edit() or append() has to come first.
    void setAsString_inBrowse_fails()
    {
        openChildren({{QVariant(), QStringLiteral("甲")}});
        QCOMPARE(failureOf([&] { m_set->field(QStringLiteral("姓名")).setText(QStringLiteral("乙")); }),
                 QStringLiteral("ADOQuery5: Dataset not in edit or insert mode"));
        QCOMPARE(failureOf([&] { m_set->post(); }), QStringLiteral("ADOQuery5: Dataset not in edit or insert mode"));
    }

    void movingOn_savesChangedRow_toDisk()
    {
        openChildren({{QVariant(), QStringLiteral("甲")}, {QVariant(), QStringLiteral("乙")}});
        m_set->first();
        m_set->edit();
        m_set->field(QStringLiteral("班级")).setText(QStringLiteral("中二班"));
        // The typed class is so far only in the set. The helper writes a NULL value as the word
        // NULL.
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 班级 FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("NULL"), QStringLiteral("NULL")}));
        // Leaving the row is what saves it; no post() is called. The set is back in Browse
        // afterwards.
        m_set->next();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 班级 FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("中二班"), QStringLiteral("NULL")}));
        QCOMPARE(m_set->state(), RecordSet::State::Browse);
    }

    void movingOn_abandonsUnchangedNewRow()
    {
        openChildren({{QVariant(), QStringLiteral("甲")}});
        // The appended row is counted and current at once, at index 1 behind the single stored
        // child, though nothing has been written yet.
        m_set->append();
        QCOMPARE(m_set->currentIndex(), 1);
        // Moving away from a new row nobody typed into drops it instead of saving it, so the count
        // falls back to 1 and the table never sees an empty child.
        m_set->first();
        QCOMPARE(m_set->rowCount(), 1);
        QCOMPARE(m_file->column(QStringLiteral("SELECT count(*) FROM dat")), QVariantList{1});
    }

    // A new row is saved once something is typed into it; one holding
    // nothing (or only blanks) is dropped, never counted.
    void newRow_savedOnlyWithSomethingTyped_data()
    {
        QTest::addColumn<QString>("typed"); // into 姓名; "(nothing)": no value set at all
        QTest::addColumn<bool>("saved");
        QTest::newRow("nothing") << QStringLiteral("(nothing)") << false;
        QTest::newRow("an empty text") << QString() << false;
        QTest::newRow("spaces") << QStringLiteral("  ") << false;
        QTest::newRow("a name") << QStringLiteral("甲") << true;
    }
    void newRow_savedOnlyWithSomethingTyped()
    {
        QFETCH(QString, typed);
        QFETCH(bool, saved);
        openChildren({});
        // On an empty set there is no row to change, so edit() starts a new one and the state is
        // Insert rather than Edit.
        m_set->edit();
        QCOMPARE(m_set->state(), RecordSet::State::Insert);
        if (typed != QStringLiteral("(nothing)"))
            m_set->field(QStringLiteral("姓名")).setText(typed);
        // Posting a row with nothing in it is no failure: the set returns to Browse and the row is
        // gone.
        m_set->post();
        QCOMPARE(m_set->state(), RecordSet::State::Browse);
        QCOMPARE(m_set->rowCount(), saved ? 1 : 0);
        QCOMPARE(m_file->column(QStringLiteral("SELECT count(*) FROM dat")), QVariantList{saved ? 1 : 0});
    }

    // A grade no longer fits once the measure, sex or birth month it was
    // made from changes: it is cleared for the next run; other edits keep it.
    void staleGrades_cleared_data()
    {
        // Each row changes one column of a child whose two grades are both 中, and lists which
        // grades are left. 体重 and 身高 clear only their own grade, while 性别 and 出生年月 clear both.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("grades"); // 体重评价|身高评价 after the save
        QTest::newRow("weight") << QStringLiteral("体重") << QStringLiteral("16.5") << QStringLiteral("|中");
        QTest::newRow("height") << QStringLiteral("身高") << QStringLiteral("101") << QStringLiteral("中|");
        QTest::newRow("sex") << QStringLiteral("性别") << QStringLiteral("女") << QStringLiteral("|");
        QTest::newRow("birth month") << QStringLiteral("出生年月") << QStringLiteral("2021-6") << QStringLiteral("|");
        // The new value is compared as a number, not as typed: "15.0" equals the stored 15,
        // nothing has changed, and both grades stay.
        QTest::newRow("the same weight again") << QStringLiteral("体重") << QStringLiteral("15.0") << QStringLiteral("中|中");
        QTest::newRow("the name") << QStringLiteral("姓名") << QStringLiteral("乙") << QStringLiteral("中|中");
    }
    void staleGrades_cleared()
    {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(QString, grades);
        openChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2021-5"), 15.0, 98.0}});
        // The grades are written past the set, straight into the database, so refresh() has to run
        // before the set knows of them.
        m_file->exec(QStringLiteral("UPDATE dat SET 体重评价 = '中', 身高评价 = '中'"));
        m_set->refresh();
        m_set->first();
        m_set->edit();
        m_set->field(column).setText(typed);
        m_set->post();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT coalesce(体重评价, '') || '|' || coalesce(身高评价, '') FROM dat")), QStringList{grades});
        // The set's own row must lose the grades as well, or the view would go on showing what the
        // database no longer has.
        QCOMPARE(m_set->field(QStringLiteral("体重评价")).text() + QLatin1Char('|') + m_set->field(QStringLiteral("身高评价")).text(), grades);
    }
    // Clearing applies only to a grade the user did not type in the same edit. Here 体重 goes from
    // 15 to 20 and 体重评价 from 中 to 上 together, and 上 is what gets saved.
    void gradeTypedWithItsMeasure_kept()
    {
        openChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2021-5"), 15.0, 98.0}});
        m_file->exec(QStringLiteral("UPDATE dat SET 体重评价 = '中'"));
        m_set->refresh();
        m_set->first();
        m_set->edit();
        m_set->field(QStringLiteral("体重")).setText(QStringLiteral("20"));
        m_set->field(QStringLiteral("体重评价")).setText(QStringLiteral("上"));
        m_set->post();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 体重评价 FROM dat")), QStringList{QStringLiteral("上")});
    }

    // A 编号 is never given twice: not after the last child was deleted, not
    // when a deleted child's kept check-ups carry it, not in a database
    // made before the program kept the highest one.
    void childIds_neverGivenTwice()
    {
        openChildren({{QVariant(), QStringLiteral("甲")}, {QVariant(), QStringLiteral("乙")}});
        // Adds a child and returns the 编号 it was given. The number is read after post(), from the
        // row that is still current.
        const auto add = [&](const QString &name) {
            m_set->append();
            m_set->field(QStringLiteral("姓名")).setText(name);
            m_set->post();
            return m_set->field(QStringLiteral("编号")).text().toLongLong();
        };
        QCOMPARE(add(QStringLiteral("丙")), 3);
        // append() and post() left the cursor on the new child, so this removes number 3. The next
        // child must get 4, although the highest number left in the table is 2.
        m_set->remove(); // the last child added
        QCOMPARE(add(QStringLiteral("丁")), 4);
        // remove() leaves the cursor on a neighbouring row, so each round goes back to the first
        // row until none is left.
        while (m_set->rowCount() > 0) {
            m_set->first();
            m_set->remove();
        }
        // The table is empty now, yet counting goes on at 5. The highest number is therefore not
        // taken from the remaining rows alone.
        QCOMPARE(add(QStringLiteral("戊")), 5);
        // Kept check-ups of a deleted child, from a database that did not keep the highest.
        const QString deletedChildsCheckup = QStringLiteral("INSERT INTO checkups (child_id, date) VALUES (9, '2025-09-01')");
        if (inDistrict()) {
            // In a district every number comes from the district's counter:
            // rows about a child the kindergarten never had are refused.
            QVERIFY(failureOf([&] { m_file->exec(deletedChildsCheckup); }).contains(QStringLiteral("不是本园的儿童")));
            // The refused insert used up no number, so the next child simply follows 5.
            QCOMPARE(add(QStringLiteral("己")), 6);
            return;
        }
        // With the remembered highest number removed, only the kept check-up of child 9 still
        // shows that 9 was once given. The next number has to be 9 + 1 = 10 and not 6, or the new
        // child would inherit a stranger's check-up.
        m_file->exec(deletedChildsCheckup);
        m_file->exec(QStringLiteral("DELETE FROM meta WHERE key = 'highest_child_id'"));
        QCOMPARE(add(QStringLiteral("己")), 10);
        QCOMPARE(m_file->column(QStringLiteral("SELECT 编号 FROM dat ORDER BY 编号")), (QVariantList{5, 10}));
    }

    // Two people on one child (two windows, two PCs): a save over a value
    // the other saved meanwhile is refused, naming the child, the column and
    // both values; the typed text stays; a cancel shows the other's value,
    // and a save made after seeing it goes through. Columns the other did not
    // touch, and a run's grades, do not stand in the way.
    void save_overAnotherUsersChange_refused()
    {
        openChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2003-5"), 15.0, 100.0},
                      {QStringLiteral("小一班"), QStringLiteral("乙")}});
        // A second connection to the same database plays the other user, with a set and rows of
        // its own.
        store::Database otherDb(m_file->path());
        RecordSet other(&otherDb, QStringLiteral("ADOQuery5"));
        other.setSql(QStringLiteral("select * from dat"));
        other.open();

        m_set->first();
        m_set->edit();
        // Typed before the other user saves but posted after, so this edit rests on the old weight
        // of 15.
        m_set->field(QStringLiteral("体重")).setText(QStringLiteral("15.5"));
        other.first();
        other.edit();
        other.field(QStringLiteral("体重")).setText(QStringLiteral("16"));
        other.field(QStringLiteral("身高")).setText(QStringLiteral("101"));
        other.post();

        // The row now holds 16 where this set had read 15, and the edit wants to write 15.5.
        // Saving would silently undo the other user's entry, so post() refuses and the message
        // gives both 16 and 15. The other user's new height is not mentioned, as this edit does
        // not touch it.
        const QString refused = failureOf([&] { m_set->post(); });
        QCOMPARE(refused, QStringLiteral("ADOQuery5: 编号 1（小一班，甲）的体重已被其他人改为“16”（您打开时是“15”），"
                                         "这次修改没有保存；取消修改即可看到现在的内容"));
        QCOMPARE(m_set->state(), RecordSet::State::Edit);
        QCOMPARE(m_set->field(QStringLiteral("体重")).text(), QStringLiteral("15.5"));
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 体重 FROM dat WHERE 编号 = 1")), QStringList{QStringLiteral("16")});
        // cancel() brings in the row as it is now stored, not as it was first read. That is why
        // the same 15.5 can be saved right after: the edit then starts from 16, which still
        // matches the database.
        m_set->cancel();
        QCOMPARE(m_set->field(QStringLiteral("体重")).text(), QStringLiteral("16"));
        m_set->edit();
        m_set->field(QStringLiteral("体重")).setText(QStringLiteral("15.5"));
        m_set->post();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 体重 FROM dat WHERE 编号 = 1")), QStringList{QStringLiteral("15.5")});

        // Another column, changed by the other meanwhile, is no conflict.
        other.last();
        other.edit();
        other.field(QStringLiteral("性别")).setText(QStringLiteral("女"));
        // Both sets edit child 2 at the same time, one the 性别 and the other the 出生年月. Only the
        // columns an edit changed are compared and written, so both saves arrive.
        m_set->last();
        m_set->edit();
        m_set->field(QStringLiteral("出生年月")).setText(QStringLiteral("2004-1"));
        other.post();
        m_set->post();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 性别 || ' ' || 出生年月 FROM dat WHERE 编号 = 2")), QStringList{QStringLiteral("女 2004-1")});

        // A child deleted meanwhile.
        other.last();
        other.remove();
        m_set->last();
        m_set->edit();
        m_set->field(QStringLiteral("姓名")).setText(QStringLiteral("丙"));
        // There is no row left to name or compare, so the message gives only the number, and the
        // save must not bring the child back.
        QCOMPARE(failureOf([&] { m_set->post(); }), QStringLiteral("ADOQuery5: 编号 2 的记录已被其他人删除，这次修改没有保存"));
    }

    void refusedSave_staysEditing_withNothingLost()
    {
        openChildren({{QVariant(), QStringLiteral("甲")}, {QVariant(), QStringLiteral("乙")}});
        // Makes the database itself turn down every update of dat with the message "refused",
        // whatever the edit contains.
        m_file->refuse(QStringLiteral("UPDATE ON dat"), QString(), QStringLiteral("refused"));
        m_set->first();
        m_set->edit();
        m_set->field(QStringLiteral("姓名")).setText(QStringLiteral("丙"));
        // next() saves first and moves only if that works. On failure the cursor stays on row 0,
        // still in edit with the typed name, so the user can try again or cancel.
        QCOMPARE(failureOf([&] { m_set->next(); }), QStringLiteral("ADOQuery5: refused"));
        QCOMPARE(m_set->state(), RecordSet::State::Edit);
        QCOMPARE(m_set->currentIndex(), 0);
        QCOMPARE(m_set->field(QStringLiteral("姓名")).text(), QStringLiteral("丙"));
        m_set->cancel();
        QCOMPARE(m_set->field(QStringLiteral("姓名")).text(), QStringLiteral("甲"));
    }

    void readOnlyDatabase_saveFailsClearly()
    {
        openChildren({{QVariant(), QStringLiteral("甲")}});
        // Both settings apply to this connection alone. The set's saves fail, while the database
        // stays writable for others.
        m_db->exec(onServer() ? QStringLiteral("SET default_transaction_read_only = on") : QStringLiteral("PRAGMA query_only=1"));
        m_set->edit();
        m_set->field(QStringLiteral("姓名")).setText(QStringLiteral("乙"));
        const QString failure = failureOf([&] { m_set->post(); });
        // Only the beginning is compared, as the wording differs between a server and a file.
        QVERIFY2(failure.startsWith(onServer() ? QStringLiteral("ADOQuery5: 数据库是只读的") : QStringLiteral("ADOQuery5: 数据库文件是只读的")),
                 qPrintable(failure));
        QCOMPARE(m_set->state(), RecordSet::State::Edit);
    }

    void filter_showsOnlyThatClass_andCountFollows()
    {
        openChildren({{QStringLiteral("小一班"), QStringLiteral("甲")},
                      {QStringLiteral("大一班"), QStringLiteral("乙")},
                      {QStringLiteral("小一班"), QStringLiteral("丙")}});
        // With filtering off, setFilter only keeps the text; the rows change when
        // setFiltered(true) is called.
        m_set->setFilter(QStringLiteral("班级='小一班'"));
        m_set->setFiltered(true);
        QCOMPARE(m_set->rowCount(), 2);
        QCOMPARE(walk(*m_set), (QStringList{QStringLiteral("甲"), QStringLiteral("丙")}));
        // With filtering on, a new text applies at once. No child is in 托班, so the set is empty
        // and already at its end.
        m_set->setFilter(QStringLiteral("班级='托班'"));
        QCOMPARE(m_set->rowCount(), 0);
        QVERIFY(m_set->atEnd());
        m_set->setFiltered(false);
        QCOMPARE(m_set->rowCount(), 3);
        // Switching the filter off keeps its text, so it can be switched on again without being
        // set anew.
        QCOMPARE(m_set->filter(), QStringLiteral("班级='托班'"));
    }

    void filter_badTexts_failClearly_andChangeNothing_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("message");
        QTest::newRow("no column") << QStringLiteral("年级='小一班'") << QStringLiteral("ADOQuery5: Field '年级' not found");
        QTest::newRow("no quotes") << QStringLiteral("班级=小一班")
                                   << QStringLiteral("ADOQuery5: 不能识别的筛选条件：班级=小一班（应为 列名='值'）");
        QTest::newRow("sql after") << QStringLiteral("班级='a' OR 1=1")
                                   << QStringLiteral("ADOQuery5: 不能识别的筛选条件：班级='a' OR 1=1（应为 列名='值'）");
    }
    void filter_badTexts_failClearly_andChangeNothing()
    {
        QFETCH(QString, filter);
        QFETCH(QString, message);
        openChildren({{QStringLiteral("小一班"), QStringLiteral("甲")}, {QStringLiteral("大一班"), QStringLiteral("乙")}});
        // The filter is off, so even a text that cannot be read is accepted here. The failure
        // comes from setFiltered(true), which must leave the set unfiltered with both rows
        // showing.
        m_set->setFilter(filter);
        QCOMPARE(failureOf([&] { m_set->setFiltered(true); }), message);
        QVERIFY(!m_set->isFiltered());
        QCOMPARE(m_set->rowCount(), 2);
    }

    void filter_valueWithQuotesAndSql_isOnlyAValue()
    {
        // A class name that would change the meaning of a condition if it were pasted into SQL as
        // it stands.
        const QString odd = QStringLiteral("x' OR '1'='1");
        openChildren({{odd, QStringLiteral("甲")}, {QStringLiteral("大一班"), QStringLiteral("乙")}});
        // filterText doubles the quotes inside the value, so the parser reads the whole name back
        // as one value and exactly one child matches.
        m_set->setFilter(store::filterText(QStringLiteral("班级"), odd));
        m_set->setFiltered(true);
        QCOMPARE(walk(*m_set), QStringList{QStringLiteral("甲")});
        // The filter is on this time, so setFilter itself fails. The earlier filter stays in
        // force, which the count of 1 shows.
        QVERIFY(failureOf([&] { m_set->setFilter(QStringLiteral("班级='x'; DROP TABLE dat; --'")); })
                    .startsWith(QStringLiteral("ADOQuery5: 不能识别的筛选条件")));
        QCOMPARE(m_set->rowCount(), 1);
        QCOMPARE(m_file->column(QStringLiteral("SELECT count(*) FROM dat")), QVariantList{2});
    }

    // Classes sort by age group and not by their characters: children without a class first, then
    // 托班, 小, 中, 大 and finally 其他班.
    void sort_ordersAsUsersExpect_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("names");
        // Rows: 1 甲 大三班 2003-12 15;  2 乙 托班 2003-5 NULL;  3 丙 (none) 2002-11 9.5;
        //       4 丁 其他班 2003-5 100;  5 张 小一班 '' 15;  6 李 中二班 NULL 15
        QTest::newRow("class asc") << QStringLiteral("班级 ASC")
                                   << QStringList{QStringLiteral("丙"), QStringLiteral("乙"), QStringLiteral("张"), QStringLiteral("李"),
                                                  QStringLiteral("甲"), QStringLiteral("丁")};
        // Descending turns the whole order round, so children without a class come last.
        QTest::newRow("class desc") << QStringLiteral("班级 DESC")
                                    << QStringList{QStringLiteral("丁"), QStringLiteral("甲"), QStringLiteral("李"), QStringLiteral("张"),
                                                   QStringLiteral("乙"), QStringLiteral("丙")};
        // Months compare as year and month: 2003-5 comes before 2003-12, though as text it would
        // come after. 张 (empty) and 李 (NULL) count as equal and stay in id order, as do 乙 and 丁
        // with the same month.
        QTest::newRow("birth asc, ties by id") << QStringLiteral("出生年月 ASC")
                                               << QStringList{QStringLiteral("张"), QStringLiteral("李"), QStringLiteral("丙"),
                                                              QStringLiteral("乙"), QStringLiteral("丁"), QStringLiteral("甲")};
        // Numbers compare by size, 9.5 before 15 before 100, where text order would put 100 first.
        // NULL comes before every number.
        QTest::newRow("weight numeric") << QStringLiteral("体重 ASC")
                                        << QStringList{QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("甲"), QStringLiteral("张"),
                                                       QStringLiteral("李"), QStringLiteral("丁")};
        // Only the column is turned round, not the tie-break: 甲, 张 and 李 all weigh 15 and still
        // come in the order of their ids 1, 5, 6.
        QTest::newRow("weight desc") << QStringLiteral("体重 desc")
                                     << QStringList{QStringLiteral("丁"), QStringLiteral("甲"), QStringLiteral("张"), QStringLiteral("李"),
                                                    QStringLiteral("丙"), QStringLiteral("乙")};
        // Pinyin: bing, ding, jia, li, yi, zhang.
        QTest::newRow("name pinyin") << QStringLiteral("姓名 ASC")
                                     << QStringList{QStringLiteral("丙"), QStringLiteral("丁"), QStringLiteral("甲"), QStringLiteral("李"),
                                                    QStringLiteral("乙"), QStringLiteral("张")};
        // Without a sort the rows come in id order, which is the order they were added in.
        QTest::newRow("no sort") << QString()
                                 << QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁"),
                                                QStringLiteral("张"), QStringLiteral("李")};
    }
    void sort_ordersAsUsersExpect()
    {
        QFETCH(QString, sort);
        QFETCH(QStringList, names);
        openChildren({{QStringLiteral("大三班"), QStringLiteral("甲"), QVariant(), QStringLiteral("2003-12"), 15.0},
                      {QStringLiteral("托班"), QStringLiteral("乙"), QVariant(), QStringLiteral("2003-5"), QVariant()},
                      {QVariant(), QStringLiteral("丙"), QVariant(), QStringLiteral("2002-11"), 9.5},
                      {QStringLiteral("其他班"), QStringLiteral("丁"), QVariant(), QStringLiteral("2003-5"), 100.0},
                      {QStringLiteral("小一班"), QStringLiteral("张"), QVariant(), QString(), 15.0},
                      {QStringLiteral("中二班"), QStringLiteral("李"), QVariant(), QVariant(), 15.0}});
        m_set->setSort(sort);
        // sort() gives back the text as it was set, including the case of the direction, and not a
        // form rebuilt from the parsed parts.
        QCOMPARE(m_set->sort(), sort);
        QCOMPARE(walk(*m_set), names);
    }

    // A month written with a leading zero is the same month; a blank text in
    // a number column sorts with the empty values.
    void sort_sameMonthWrittenTwoWays_andBlankNumbers_data()
    {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("names");
        // Rows: 1 甲 2003-05 '';  2 乙 2003-5 15;  3 丙 2003-4 NULL;  4 丁 2003-5 'abc'
        QTest::newRow("birth asc") << QStringLiteral("出生年月 ASC")
                                   << QStringList{QStringLiteral("丙"), QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丁")};
        // 2003-05 and 2003-5 are equal, so 甲, 乙 and 丁 tie and keep ids 1, 2, 4 in both directions.
        // Only 丙, one month earlier, changes ends.
        QTest::newRow("birth desc, ties still by id") << QStringLiteral("出生年月 DESC")
                                                      << QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丁"), QStringLiteral("丙")};
        // The empty text of 甲 and the NULL of 丙 tie at the front in id order. The text abc, which
        // is no number, comes after all numbers.
        QTest::newRow("weight asc") << QStringLiteral("体重 ASC")
                                    << QStringList{QStringLiteral("甲"), QStringLiteral("丙"), QStringLiteral("乙"), QStringLiteral("丁")};
        QTest::newRow("weight desc") << QStringLiteral("体重 DESC")
                                     << QStringList{QStringLiteral("丁"), QStringLiteral("乙"), QStringLiteral("甲"), QStringLiteral("丙")};
    }
    void sort_sameMonthWrittenTwoWays_andBlankNumbers()
    {
        QFETCH(QString, sort);
        QFETCH(QStringList, names);
        TAVRISK_FILE_ONLY("a server's number column holds numbers only");
        openChildren({{QVariant(), QStringLiteral("甲"), QVariant(), QStringLiteral("2003-05"), QStringLiteral("")},
                      {QVariant(), QStringLiteral("乙"), QVariant(), QStringLiteral("2003-5"), 15.0},
                      {QVariant(), QStringLiteral("丙"), QVariant(), QStringLiteral("2003-4"), QVariant()},
                      {QVariant(), QStringLiteral("丁"), QVariant(), QStringLiteral("2003-5"), QStringLiteral("abc")}});
        m_set->setSort(sort);
        QCOMPARE(walk(*m_set), names);
    }

    void sort_badTexts_failClearly_andKeepOrder()
    {
        openChildren({{QVariant(), QStringLiteral("乙")}, {QVariant(), QStringLiteral("甲")}});
        m_set->setSort(QStringLiteral("姓名 ASC"));
        // An unknown column and an unknown direction both fail before anything is replaced, so the
        // old sort text and the old row order are still there afterwards.
        QCOMPARE(failureOf([&] { m_set->setSort(QStringLiteral("年龄 ASC")); }), QStringLiteral("ADOQuery5: Field '年龄' not found"));
        QCOMPARE(failureOf([&] { m_set->setSort(QStringLiteral("姓名 UP")); }),
                 QStringLiteral("ADOQuery5: 不能识别的排序：姓名 UP（应为 列名 ASC 或 列名 DESC）"));
        QCOMPARE(m_set->sort(), QStringLiteral("姓名 ASC"));
        QCOMPARE(walk(*m_set), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
    }

    void sortAndFilter_keepCurrentRow()
    {
        openChildren({{QStringLiteral("小一班"), QStringLiteral("乙")},
                      {QStringLiteral("小一班"), QStringLiteral("甲")},
                      {QStringLiteral("大一班"), QStringLiteral("丙")}});
        // Row 1 in id order is 甲. Sorting by name moves it to index 0, and the cursor has to
        // follow the child rather than stay at index 1, or an edit begun next would hit another
        // child.
        m_set->moveTo(1);
        m_set->setSort(QStringLiteral("姓名 ASC"));
        QCOMPARE(m_set->field(QStringLiteral("姓名")).text(), QStringLiteral("甲"));
        m_set->setFilter(QStringLiteral("班级='小一班'"));
        m_set->setFiltered(true);
        QCOMPARE(m_set->field(QStringLiteral("姓名")).text(), QStringLiteral("甲"));
        QCOMPARE(walk(*m_set), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
    }

    void pages_areFetchedAcrossManyRows()
    {
        // A thousand rows are more than one fetch brings in, so the walk has to cross from page to
        // page without losing or repeating a row.
        QList<Child> many;
        for (int i = 0; i < 1000; ++i)
            many << Child{QVariant(), QStringLiteral("童%1").arg(i, 4, 10, QLatin1Char('0'))};
        openChildren(many);
        m_set->setSort(QStringLiteral("姓名 DESC"));
        const QStringList names = walk(*m_set);
        QCOMPARE(names.size(), 1000);
        QCOMPARE(names.first(), QStringLiteral("童0999"));
        QCOMPARE(names.last(), QStringLiteral("童0000"));
        // Reads a row in the middle without moving the cursor there. In descending order index 500
        // holds number 999 - 500 = 499, and the name is the third column.
        QCOMPARE(m_set->row(500).at(2).toString(), QStringLiteral("童0499"));
    }

    void delete_removesRow_andKeepsPosition()
    {
        openChildren({{QVariant(), QStringLiteral("甲")}, {QVariant(), QStringLiteral("乙")}, {QVariant(), QStringLiteral("丙")}});
        // After 乙 at index 1 is removed, 丙 moves up into that index and becomes current. The
        // removal goes to the database at once, without a post().
        m_set->moveTo(1);
        m_set->remove();
        QCOMPARE(m_set->field(QStringLiteral("姓名")).text(), QStringLiteral("丙"));
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 姓名 FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("甲"), QStringLiteral("丙")}));
    }

    void batch_savesOnlyWhenEnded()
    {
        openChildren({{QVariant(), QStringLiteral("甲")}, {QVariant(), QStringLiteral("乙")}});
        m_set->first();
        // The spy starts after the set has been opened and placed, so it counts only the signals
        // of the batch.
        QSignalSpy changes(m_set, &RecordSet::dataChange);
        m_set->beginBatch();
        // Each next() saves its row into the open batch. Views listening to dataChange would
        // redraw for every child, so the signal is held back and sent once by endBatch().
        for (; !m_set->atEnd(); m_set->next()) {
            m_set->edit();
            m_set->field(QStringLiteral("体重评价")).setText(QStringLiteral("中十"));
        }
        QCOMPARE(changes.count(), 0);
        // Another connection still sees the data as before the batch.
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 体重评价 FROM dat")),
                 (QStringList{QStringLiteral("NULL"), QStringLiteral("NULL")}));
        m_set->endBatch();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 体重评价 FROM dat")),
                 (QStringList{QStringLiteral("中十"), QStringLiteral("中十")}));
        QCOMPARE(changes.count(), 1);
    }

    // A COMMIT that fails at the end of a batch (a reader holds the file
    // past the wait) keeps nothing of the batch, says so, and leaves the
    // connection able to write: the next save reaches the file.
    void batch_failedCommit_keepsNothing_thenWritesAgain()
    {
        TAVRISK_FILE_ONLY("a reader never holds up a server's commit");
        openChildren({{QVariant(), QStringLiteral("甲")}, {QVariant(), QStringLiteral("乙")}});
        store::Database reader(m_file->path(), store::Database::Mode::ReadOnly);
        // SQLite takes no lock at BEGIN but only at the first read, which is why the query below
        // has to fetch a row before the reader stands in the way.
        reader.exec(QStringLiteral("BEGIN"));
        QSqlQuery read = reader.prepare(QStringLiteral("SELECT count(*) FROM dat"));
        reader.exec(read);
        QVERIFY(read.next()); // the reader's lock is held until its COMMIT
        m_set->beginBatch();
        for (m_set->first(); !m_set->atEnd(); m_set->next()) {
            m_set->edit();
            m_set->field(QStringLiteral("体重评价")).setText(QStringLiteral("中十"));
        }
        // The saves in the loop go through while the reader is there; the commit is the step that
        // needs the reader gone, so the failure shows up only here.
        const QString failure = failureOf([&] { m_set->endBatch(); });
        QVERIFY2(!failure.isEmpty(), "the failed commit was not reported");
        // The query is finished before the COMMIT, because an active read statement would go on
        // holding the lock.
        read.finish();
        reader.exec(QStringLiteral("COMMIT"));
        QCOMPARE(m_file->texts(QStringLiteral("SELECT coalesce(体重评价, '-') FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("-"), QStringLiteral("-")}));
        // The set had already shown 中十 in its rows. After the failure it must show the stored NULL
        // again, so it does not claim grades that were never kept.
        QCOMPARE(m_set->value(0, m_set->fieldIndex(QStringLiteral("体重评价"))), QVariant());
        m_set->first();
        m_set->edit();
        m_set->field(QStringLiteral("体重评价")).setText(QStringLiteral("中上"));
        m_set->post();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT coalesce(体重评价, '-') FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("中上"), QStringLiteral("-")}));
    }

    // Saves of a batch are written a group of rows at a time: every count
    // around the group's size, and changed columns that differ from row to
    // row, all arrive whole.
    void batch_groupsOfSaves_acrossTheirBoundaries_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("switchEvery"); // rows between changes of the changed columns; 0: never
        // The counts lie just below, on and just above 32 and 64, where one group of rows ends and
        // the next begins.
        for (const int rows : {1, 31, 32, 33, 64, 65, 100}) {
            QTest::addRow("%d rows", rows) << rows << 0;
            QTest::addRow("%d rows, other columns every 7th", rows) << rows << 7;
        }
    }
    void batch_groupsOfSaves_acrossTheirBoundaries()
    {
        QFETCH(int, rows);
        QFETCH(int, switchEvery);
        QList<Child> children;
        for (int i = 0; i < rows; ++i)
            children << Child{QStringLiteral("小一班"), QStringLiteral("童%1").arg(i)};
        openChildren(children);
        m_set->beginBatch();
        QStringList expected;
        int i = 0;
        for (m_set->first(); !m_set->atEnd(); m_set->next(), ++i) {
            m_set->edit();
            // With switchEvery 7, rows 0, 7, 14 and so on change two columns and the others one.
            // Row 7 is expected as w7/h7 and row 8 as w8/-. Neighbouring saves with different
            // columns must not borrow each other's values.
            const bool other = switchEvery > 0 && i % switchEvery == 0;
            m_set->field(QStringLiteral("体重评价")).setText(QStringLiteral("w%1").arg(i));
            if (other)
                m_set->field(QStringLiteral("身高评价")).setText(QStringLiteral("h%1").arg(i));
            expected << QStringLiteral("w%1/%2").arg(i).arg(other ? QStringLiteral("h%1").arg(i) : QStringLiteral("-"));
        }
        m_set->endBatch();
        // Every row has its own value, so a save that landed on the wrong child or went missing
        // inside a group shows up here.
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 体重评价 || '/' || coalesce(身高评价, '-') FROM dat ORDER BY 编号")), expected);
        // What the view shows agrees with the file.
        QCOMPARE(m_set->value(rows - 1, m_set->fieldIndex(QStringLiteral("体重评价"))).toString(), QStringLiteral("w%1").arg(rows - 1));
    }

    // rows children, one in three in 大一班, the rest in 小一班; the names a
    // walk shows, all or (filtered) those of 大一班.
    static QStringList addWalkedChildren(TempDatabase &file, int rows, bool filtered)
    {
        QList<Child> children;
        QStringList shown;
        for (int i = 0; i < rows; ++i) {
            // Rows 0, 3, 6 and so on are in 大一班, so 600 rows give 200 filtered ones, spread evenly
            // over the table.
            const QString className = i % 3 == 0 ? QStringLiteral("大一班") : QStringLiteral("小一班");
            children << Child{className, QStringLiteral("童%1").arg(i)};
            if (!filtered || i % 3 == 0)
                shown << QStringLiteral("童%1").arg(i);
        }
        file.addChildren(children);
        // The list is in the order the children were added, which is id order and so the order an
        // unsorted walk must show them in.
        return shown;
    }

    // The children as a view walked forward, (filtered) of 大一班 only.
    static void openWalk(RecordSet &set, bool filtered)
    {
        // The direction and the filter are set before open(), so the very first page is already
        // read with them. The filter is passed as a Condition and needs no quoting.
        set.setSql(QStringLiteral("select * from dat"));
        set.setForwardOnly(true);
        if (filtered) {
            set.setFilter(store::Condition{QStringLiteral("班级"), QStringLiteral("大一班")});
            set.setFiltered(true);
        }
        set.open();
    }

    // A view walked once from its first row reads its rows as the cursor
    // reaches them: every row, in order, once, with the filter, and the
    // run's saves all arrive, across the pages' boundaries. Going back, to
    // the last row or adding a row reads the rest first.
    void forwardOnly_walksEveryRowOnce_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("filtered");
        // The counts lie around 256, the number of rows a page holds, with no rows at all and a
        // walk of several pages added.
        for (const int rows : {0, 1, 255, 256, 257, 600}) {
            QTest::addRow("%d rows", rows) << rows << false;
            QTest::addRow("%d rows, one class in three", rows) << rows << true;
        }
    }
    void forwardOnly_walksEveryRowOnce()
    {
        QFETCH(int, rows);
        QFETCH(bool, filtered);
        TempDatabase file;
        const QStringList shown = addWalkedChildren(file, rows, filtered);
        store::Database db(file.path());
        RecordSet set(&db, QStringLiteral("ADOQuery5"));
        openWalk(set, filtered);
        // Straight after opening, rowCount() counts only what has been read so far, at most one
        // page. It is the full count only once the walk has reached the end.
        QVERIFY(set.rowCount() <= std::min(int(shown.size()), 256));
        set.beginBatch();
        QStringList walked;
        for (set.first(); !set.atEnd(); set.next()) {
            walked << set.field(QStringLiteral("姓名")).text();
            // Every row is edited during the walk, so saves and the reading of further pages take
            // turns on the same connection, within one batch.
            set.edit();
            set.field(QStringLiteral("体重评价")).setText(QStringLiteral("中"));
        }
        set.endBatch();
        QCOMPARE(walked, shown);
        QCOMPARE(set.rowCount(), int(shown.size()));
        QCOMPARE(file.texts(QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 = '中'")), QStringList{QString::number(shown.size())});

        // Back to the start and to the end, after a fresh open.
        set.close();
        // Opening again starts a new forward walk, with only the first page read.
        set.open();
        // With no rows there is no first or last name to compare with, and taking one from the
        // empty list would stop the program.
        if (!shown.isEmpty()) {
            set.last();
            QCOMPARE(set.field(QStringLiteral("姓名")).text(), shown.last());
            set.first();
            QCOMPARE(set.field(QStringLiteral("姓名")).text(), shown.first());
        }
        set.close();
        set.open();
        // The new row belongs after the last stored one, so the set has to read the remaining
        // pages before it can add it.
        set.append();
        set.field(QStringLiteral("姓名")).setText(QStringLiteral("新"));
        // The class is chosen to match the filter, so the new row is one the filtered view shows
        // and the count rises by exactly one.
        set.field(QStringLiteral("班级")).setText(filtered ? QStringLiteral("大一班") : QStringLiteral("小一班"));
        set.post();
        QCOMPARE(set.rowCount(), int(shown.size()) + 1);
        QCOMPARE(set.value(set.rowCount() - 1, set.fieldIndex(QStringLiteral("姓名"))).toString(), QStringLiteral("新"));
    }

    // A long forward walk lets go of the ids of the rows it has passed; going
    // back to them (a value, the row's id, an edit, a removal) still reaches
    // the same row, and the walk goes on after it.
    void forwardOnly_backToRowsWalkedPast_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<int>("back"); // the row gone back to
        // Ids are let go of from the third page of 256 rows on.
        for (const int back : {0, 255, 256, 700})
            QTest::addRow("back to %d", back) << 1100 << false << back;
        // One in three of 2400 rows gives 800 shown ones, enough to reach the fourth page. Row 300
        // of the view is then not the 300th row of the table, so the way back has to count with
        // the filter.
        QTest::addRow("one class in three, back to 300") << 2400 << true << 300;
    }
    void forwardOnly_backToRowsWalkedPast()
    {
        QFETCH(int, rows);
        QFETCH(bool, filtered);
        QFETCH(int, back);
        TempDatabase file;
        const QStringList shown = addWalkedChildren(file, rows, filtered);
        store::Database db(file.path());
        RecordSet set(&db, QStringLiteral("ADOQuery5"));
        openWalk(set, filtered);
        const int name = set.fieldIndex(QStringLiteral("姓名"));
        QStringList walked;
        // Walks by row number and leaves the cursor alone. hasRow() reads the next page when the
        // row lies beyond those read so far, and is false past the last one.
        for (int row = 0; set.hasRow(row); ++row)
            walked << set.value(row, name).toString();
        QCOMPARE(walked, shown);

        QCOMPARE(set.value(back, name).toString(), shown.at(back));
        // The id is checked against the database by name, since a wrong id here would send the
        // edit and the removal below to another child.
        const qint64 id = set.rowId(back);
        QCOMPARE(file.texts(QStringLiteral("SELECT 姓名 FROM dat WHERE 编号 = %1").arg(id)), QStringList{shown.at(back)});
        // Having gone back must not spoil the way forward: the last row is still found under its
        // old number.
        QCOMPARE(set.value(int(shown.size()) - 1, name).toString(), shown.last());
        set.moveTo(back);
        set.edit();
        set.field(QStringLiteral("体重评价")).setText(QStringLiteral("中"));
        set.post();
        // Exactly one child may carry the grade, and it must be the one whose id was read above.
        QCOMPARE(file.texts(QStringLiteral("SELECT 编号 FROM dat WHERE 体重评价 = '中'")), QStringList{QString::number(id)});
        set.remove();
        QCOMPARE(file.texts(QStringLiteral("SELECT count(*) FROM dat WHERE 编号 = %1").arg(id)), QStringList{QStringLiteral("0")});
        // After the removal every later row moves up by one, so the old row number now holds the
        // next child.
        QCOMPARE(set.value(back, name).toString(), shown.at(back + 1));
        QStringList rest;
        for (int row = back; set.hasRow(row); ++row)
            rest << set.value(row, name).toString();
        // Walks on from the removed row to the end, to show that no row is skipped or repeated
        // where the ids had to be fetched again.
        QCOMPARE(rest, shown.mid(back + 1));
    }

    // A command that only reads walks the view read ahead (on a server,
    // many pages to a statement, the next sent before it is asked for):
    // still every row once, in order, with the filter, also where another
    // statement comes between two pages and drops what was sent ahead.
    void forwardOnly_readOnceThrough_everyRowOnce_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<int>("askBetween"); // a row after which another statement runs; -1: none
        // The counts lie around 4096; 9000 needs several statements' worth of rows.
        for (const int rows : {4095, 4096, 4097, 9000}) {
            QTest::addRow("%d rows", rows) << rows << false << -1;
            QTest::addRow("%d rows, one class in three", rows) << rows << true << -1;
        }
        // Row 4095 is the last of the first 4096, so the other statement falls exactly between two
        // of them. The next entry places it in the middle instead.
        QTest::addRow("a statement between the pages") << 9000 << false << 4095;
        QTest::addRow("a statement within a page, filtered") << 9000 << true << 2000;
    }
    void forwardOnly_readOnceThrough_everyRowOnce()
    {
        QFETCH(int, rows);
        QFETCH(bool, filtered);
        QFETCH(int, askBetween);
        TempDatabase file;
        const QStringList shown = addWalkedChildren(file, rows, filtered);
        store::Database db(file.path(), store::Database::Mode::ReadOnly);
        // Both calls are made before the set is opened, so its first statement already runs under
        // them.
        db.engine().expectOnePass();
        db.engine().readOneMoment();
        RecordSet set(&db, QStringLiteral("ADOQuery5"));
        openWalk(set, filtered);
        const int name = set.fieldIndex(QStringLiteral("姓名"));
        // Names the columns the walk is going to ask for. The loop below keeps to that and reads
        // only the name.
        set.willRead({name});
        QStringList walked;
        for (int row = 0; set.hasRow(row); ++row) {
            walked << set.value(row, name).toString();
            // Uses the same connection as the walk on purpose. It counts all children and not only
            // the filtered ones, hence the comparison with rows.
            if (row == askBetween)
                QCOMPARE(db.value(QStringLiteral("SELECT count(*) FROM dat")).toInt(), rows);
        }
        QCOMPARE(walked, shown);
        QCOMPARE(set.rowCount(), int(shown.size()));
        // Asking once more past the end must stay false and must not start the walk again.
        QVERIFY(!set.hasRow(set.rowCount()));
    }

    // A walk cut in parts by id (a report walking them at once): the parts
    // together every row once, in order, with the filter, an empty part
    // too; a range set on an open view applies at once.
    void forwardOnly_idParts_everyRowOnce_data()
    {
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<bool>("readOnce");
        QTest::newRow("browsing") << false << false;
        QTest::newRow("browsing, one class in three") << true << false;
        QTest::newRow("a command") << false << true;
        QTest::newRow("a command, one class in three") << true << true;
    }
    void forwardOnly_idParts_everyRowOnce()
    {
        QFETCH(bool, filtered);
        QFETCH(bool, readOnce);
        TempDatabase file;
        const QStringList shown = addWalkedChildren(file, 9000, filtered);
        // The real ids are read back rather than assumed to start at 1, because a database may
        // hand out its numbers from a higher start.
        const QStringList ids = file.texts(QStringLiteral("SELECT 编号 FROM dat ORDER BY 编号"));
        const qint64 first = ids.first().toLongLong();
        store::Database db(file.path(), readOnce ? store::Database::Mode::ReadOnly : store::Database::Mode::ReadWrite);
        if (readOnce) {
            db.engine().expectOnePass();
            db.engine().readOneMoment();
        }
        // From below the first id to above the last: a part within a page,
        // an empty one, one longer than a statement reads, the rest.
        const QList<qint64> cuts{std::numeric_limits<qint64>::min(), first + 99, first + 99, first + 4300, first + 8191,
                                 std::numeric_limits<qint64>::max()};
        RecordSet set(&db, QStringLiteral("ADOQuery5"));
        // The first range is set while the set is still closed, so open() reads only that part.
        set.setIdRange(cuts.at(0), cuts.at(1));
        openWalk(set, filtered);
        const int name = set.fieldIndex(QStringLiteral("姓名"));
        set.willRead({name});
        QStringList walked;
        for (qsizetype part = 0; part + 1 < cuts.size(); ++part) {
            // The later ranges are set on the open set, which must drop the rows of the part
            // before and start again at row 0.
            if (part > 0)
                set.setIdRange(cuts.at(part), cuts.at(part + 1));
            for (int row = 0; set.hasRow(row); ++row)
                walked << set.value(row, name).toString();
            // Part 1 has the same id at both ends and must be empty. Only one of a range's two
            // ends belongs to it, or the child at first + 99 would appear in two parts.
            if (part == 1)
                QCOMPARE(set.rowCount(), 0);
        }
        // The parts follow each other by id, so their rows strung together must equal one whole
        // walk.
        QCOMPARE(walked, shown);
    }

    // A table of other column types than the program's own (a key of four
    // bytes): a command that only reads walks it and reads each value as
    // browsing does, negative, large and empty ones too.
    void columnTypes_readAlikeByACommandAndBrowsing()
    {
        if (testsupport::inDistrict())
            QSKIP("a table made here is the district owner's, not the kindergarten's");
        TempDatabase file;
        // The columns cover small and large whole numbers, two kinds of floating point, a
        // fixed-point number and two kinds of text.
        file.exec(QStringLiteral("CREATE TABLE kinds (编号 INTEGER PRIMARY KEY, a SMALLINT, b INTEGER, c REAL, d DOUBLE PRECISION, "
                                 "e NUMERIC(8,2), f VARCHAR(10), g TEXT)"));
        // Row 1 holds the lowest values of two-byte and four-byte integers and row 2 the highest.
        // Row 2 also has empty texts and row 3 only NULL, so the two cannot be mixed up unnoticed.
        file.exec(QStringLiteral("INSERT INTO kinds VALUES (1, -32768, -2147483648, 1.5, -0.1, 12.25, '中班', '一'), "
                                 "(2, 32767, 2147483647, -3.25, 1e300, -0.5, '', ''), (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
        // Reads the whole table in one of two ways: as a command, read-only and forward in one
        // pass, or as ordinary browsing. Each call has its own connection, closed when it returns.
        const auto rows = [&](bool command) {
            store::Database db(file.path(), command ? store::Database::Mode::ReadOnly : store::Database::Mode::ReadWrite);
            if (command) {
                db.engine().expectOnePass();
                db.engine().readOneMoment();
            }
            RecordSet set(&db, QStringLiteral("ADOQuery5"));
            set.setSql(QStringLiteral("select * from kinds"));
            set.setForwardOnly(command);
            set.open();
            QList<QVariantList> read;
            for (int row = 0; set.hasRow(row); ++row) {
                QVariantList values;
                for (int c = 0; c < set.columnCount(); ++c)
                    values << set.value(row, c);
                read << values;
            }
            return read;
        };
        QList<QVariantList> browsed, walked;
        // A store::Error would otherwise leave the test function uncaught and end the whole run;
        // here it becomes an ordinary failure with its message.
        try {
            browsed = rows(false);
            walked = rows(true);
        } catch (const store::Error &e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(walked, browsed);
        QCOMPARE(walked.size(), 3);
        // Equal results could still both be wrong, so a few values are also compared with what was
        // inserted.
        QCOMPARE(walked.at(0).at(1).toInt(), -32768);
        QCOMPARE(walked.at(1).at(2).toLongLong(), 2147483647LL);
        QCOMPARE(walked.at(0).at(3).toDouble(), 1.5);
        QCOMPARE(walked.at(1).at(4).toDouble(), 1e300);
        QCOMPARE(walked.at(0).at(5).toDouble(), 12.25);
        QCOMPARE(walked.at(0).at(6).toString(), QStringLiteral("中班"));
        QVERIFY(walked.at(2).at(3).isNull());
    }

    // A table of more columns than a save's bit mask holds: every column
    // reads and saves, one row at a time and in a batch.
    void wideTable_moreThan64Columns()
    {
        TempDatabase file;
        QStringList columns;
        for (int c = 0; c < 70; ++c)
            columns << QStringLiteral("c%1 TEXT").arg(c);
        // The type of the id column comes from the helper, because a file and a server declare a
        // self-numbering key differently.
        file.exec(QStringLiteral("CREATE TABLE wide (id %1, %2)").arg(file.columnTypes().rowId, columns.join(QStringLiteral(", "))));
        file.exec(QStringLiteral("INSERT INTO wide (c1, c65, c69) VALUES ('a', 'b', 'c'), ('d', 'e', 'f')"));
        store::Database db(file.path());
        RecordSet set(&db, QStringLiteral("ADOQuery1"));
        set.setSql(QStringLiteral("select * from wide"));
        set.open();
        // The 70 text columns and the id make 71.
        QCOMPARE(set.columnCount(), 71);
        QCOMPARE(set.field(QStringLiteral("c69")).text(), QStringLiteral("c"));
        // No first() is needed, as the set stands on its first row after opening. c66 lies beyond
        // the 64th column and c2 before it, so one save has to carry changes from both sides.
        set.edit();
        set.field(QStringLiteral("c66")).setText(QStringLiteral("x"));
        set.field(QStringLiteral("c2")).setText(QStringLiteral("y"));
        set.post();
        set.beginBatch();
        for (set.first(); !set.atEnd(); set.next()) {
            set.edit();
            set.field(QStringLiteral("c68")).setText(QStringLiteral("z"));
        }
        set.endBatch();
        // A new row whose only value lies beyond the 64th column must still count as typed into
        // and be saved.
        set.append();
        set.field(QStringLiteral("c67")).setText(QStringLiteral("new"));
        set.post();
        // The first row was given y in c2, x in c66 and z in c68, which with a, b and c gives
        // aybx-zc. A column number that wrapped round at 64 would put a value into the wrong
        // place.
        QCOMPARE(file.texts(QStringLiteral("SELECT coalesce(c1, '-') || coalesce(c2, '-') || coalesce(c65, '-') || coalesce(c66, '-') "
                                           "|| coalesce(c67, '-') || coalesce(c68, '-') || coalesce(c69, '-') FROM wide ORDER BY id")),
                 (QStringList{QStringLiteral("aybx-zc"), QStringLiteral("d-e--zf"), QStringLiteral("----new--")}));
    }

    // A pass computing columns from others (the run) writes a row only
    // beside the values it read. On a server another user's change made
    // meanwhile is kept, the row left with its old values and handed back
    // with its tag; on a file the other user waits for the pass.
    void rewrite_writesOnlyBesideWhatItRead()
    {
        TempDatabase file;
        file.addChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2021-5"), 15.0, 100.0},
                          {QStringLiteral("小一班"), QStringLiteral("乙"), QStringLiteral("女"), QStringLiteral("2021-5"), 14.0, 99.0},
                          {QStringLiteral("小一班"), QStringLiteral("丙"), QStringLiteral("男"), QStringLiteral("2021-5"), 16.0, 101.0}});
        // The last child is the one the other user will change, since the pass reaches it after
        // the first callback has run.
        const qint64 last = file.column(QStringLiteral("SELECT max(编号) FROM dat")).first().toLongLong();
        store::Session session;
        session.children().setForwardOnly(true);
        session.open(file.path(), false, true);
        RecordSet &children = session.children();
        store::Database other(file.path());
        bool tried = false, changed = false;
        children.beginBatch();
        // rewriteRows hands each row's input columns to the callback and writes the output columns
        // it fills in. The returned number is a tag that comes back with a row that could not be
        // written.
        const QList<store::TableAccess::LeftRow> left =
            children.rewriteRows({QStringLiteral("体重")}, {QStringLiteral("体重评价")}, [&](const QVariant *in, QVariant *out) -> int {
                // The other user's change is tried just once, from inside the first callback, so
                // it falls after the pass has begun reading and before it is finished.
                if (!tried) {
                    tried = true;
                    try {
                        other.exec(QStringLiteral("UPDATE dat SET 体重 = 30 WHERE 编号 = %1").arg(last));
                        changed = true;
                    } catch (const store::Error &) {
                        // a file's writer waits for the pass, then is told
                    }
                }
                // The grade is simply the weight as text, so the result shows which weight it was
                // made from: 15.0 gives 15.
                out[0] = store::displayText(in[0]);
                return 7;
            });
        children.endBatch();
        QCOMPARE(changed, onServer());
        if (onServer()) {
            // The third child's weight is now 30 while its grade had been worked out from 16. It
            // stays without a grade rather than getting one that does not fit.
            QCOMPARE(file.texts(QStringLiteral("SELECT coalesce(体重评价, '-') FROM dat ORDER BY 编号")),
                     (QStringList{QStringLiteral("15"), QStringLiteral("14"), QStringLiteral("-")}));
            QCOMPARE(left.size(), 1);
            QCOMPARE(left.first().id, last);
            QCOMPARE(left.first().tag, 7);
        } else {
            // Here the other user's update failed, so all three weights were still as read and all
            // three grades are written.
            QCOMPARE(file.texts(QStringLiteral("SELECT coalesce(体重评价, '-') FROM dat ORDER BY 编号")),
                     (QStringList{QStringLiteral("15"), QStringLiteral("14"), QStringLiteral("16")}));
            QVERIFY(left.isEmpty());
        }
    }

    // A command's read (read-only, one pass) sees the children as they were
    // when it opened. On a server another user's save goes through meanwhile;
    // on a file it waits for the read, then is told, and goes through after.
    void commandRead_seesOneMoment()
    {
        TempDatabase file;
        file.addChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2021-5"), 15.0, 100.0}});
        // Held by pointer so that the test can end the session, and with it the read, at a chosen
        // moment.
        auto reading = std::make_unique<store::Session>();
        reading->open(file.path(), true, true);
        const int weight = reading->children().fieldIndex(QStringLiteral("体重"));
        QCOMPARE(reading->children().value(0, weight), QVariant(15.0));
        const auto save = [&] { file.exec(QStringLiteral("UPDATE dat SET 体重 = 16")); };
        const QString saved = failureOf(save);
        // On a server the save goes through at once, while on a file it is refused with a message
        // that another program is using the database.
        QVERIFY2(onServer() ? saved == QStringLiteral("(no failure)") : saved.contains(QStringLiteral("数据库正被另一个程序使用")), qPrintable(saved));
        {
            // A second set on the same connection reads afresh and must still find 15, although a
            // server already holds 16 by now. The block closes the set before the database it uses
            // goes away.
            RecordSet again(reading->database(), QStringLiteral("again"));
            again.setSql(QStringLiteral("select * from dat"));
            again.open();
            QCOMPARE(again.value(0, weight), QVariant(15.0));
        }
        // Ending the session releases the read. The save that follows is not wrapped in failureOf,
        // so it has to succeed on a file as well.
        reading.reset();
        save();
        QCOMPARE(file.texts(QStringLiteral("SELECT 体重 FROM dat")), QStringList{QStringLiteral("16")});
    }
};

// The sets need no window, so a QCoreApplication is enough. The .moc include below provides the
// code for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(RecordSetTest)
#include "tst_recordset.moc"
