// The SQLite engine's pieces on their own: statements, the sorter, and the
// part file every written file goes through.
#include "support.h"

#include "store/base/files.h"
#include "store/engine/sorter.h"
#include "store/sqlite/sqliteconnection.h"
#include "store/sqlite/statement.h"

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

using namespace testsupport;

namespace {

// A fresh database with one table t(id INTEGER PRIMARY KEY, v).
struct Scratch
{
    // The path comes from dir, so dir has to be declared before db: members are built in
    // declaration order and destroyed in reverse, which also closes the connection before the
    // directory is removed.
    Scratch() : db(dir.filePath(QStringLiteral("e.db")), store::Connection::Mode::Create)
    {
        // v has no declared type, so SQLite stores each value with the type it was bound with,
        // which the type checks below rely on. n falls back to 0 when an insert leaves it out, but
        // refuses an explicit null.
        store::Statement(db.handle(), QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v, n INTEGER NOT NULL DEFAULT 0)")).run();
    }
    QTemporaryDir dir;
    store::SqliteConnection db;
};

} // namespace

// Qt Test runs each private slot as a test of its own; a slot ending in _data fills the table of
// rows for the slot of the same name without the suffix.
class EngineTest : public QObject
{
    Q_OBJECT

private slots:
    // Values keep their type; a reset statement keeps its bindings; a text
    // bound again replaces the one before whatever their lengths.
    void statement_bindsAndIsReused()
    {
        Scratch s;
        // One prepared statement serves all the rows, so what a bind leaves behind from the row
        // before would show up in the values read back.
        store::Statement insert(s.db.handle(), QStringLiteral("INSERT INTO t (id, v) VALUES (?, ?)"));
        // The long text comes directly before a short one, so a rebind that kept the old length or
        // buffer would be seen in row 3.
        const QList<QVariant> values{QVariant(), QStringLiteral("一段很长的文字，比短字符串的内部缓冲区长得多得多得多"),
                                     QStringLiteral("短"), QVariant(qlonglong(42)), QVariant(2.5), QStringLiteral("")};
        for (int i = 0; i < values.size(); ++i) {
            // Parameters are counted from 0 here. Ids run from 1, so reading by id gives the rows
            // back in list order.
            insert.bind(0, qint64(i + 1));
            insert.bind(1, values.at(i));
            insert.run();
            // SQLite refuses new bindings on a statement that is still in the middle of a run, so
            // the reset comes before the next round's binds.
            insert.reset();
        }
        // Run again without binding: the last values stay bound, so the id clashes.
        QVERIFY(failureOf([&] { insert.run(); }).contains(QLatin1String("UNIQUE")));

        store::Statement read(s.db.handle(), QStringLiteral("SELECT v FROM t ORDER BY id"));
        const int types[] = {SQLITE_NULL, SQLITE_TEXT, SQLITE_TEXT, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT};
        int row = 0;
        while (read.step()) {
            QCOMPARE(read.type(0), types[row]);
            // Numbers and the null are checked by type alone; texts are also compared by content.
            if (types[row] == SQLITE_TEXT)
                QCOMPARE(QString::fromUtf8(read.utf8(0).toByteArray()), values.at(row).toString());
            ++row;
        }
        // The checks inside the loop say nothing about rows that never came, so the count is
        // checked as well.
        QCOMPARE(row, int(values.size()));
        read.reset();
        QVERIFY(read.step()); // ready again from the first row
    }

    void statement_failuresSayWhy()
    {
        Scratch s;
        // Bad SQL already fails in the constructor, when the statement is prepared, with no run()
        // needed.
        QVERIFY(failureOf([&] { store::Statement(s.db.handle(), QStringLiteral("SELEC 1")); }).contains(QLatin1String("syntax")));
        store::Statement insert(s.db.handle(), QStringLiteral("INSERT INTO t (id, n) VALUES (1, ?)"));
        // Naming n in the insert switches its default off, so the null reaches the NOT NULL rule
        // and the failure comes from run().
        insert.bind(0, QVariant());
        QVERIFY(failureOf([&] { insert.run(); }).contains(QLatin1String("NOT NULL")));
    }

    // The orders a title click gives, on the values a column really holds.
    void sorter_ordersAsUsersExpect_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QVariantList>("values"); // by row id from 1
        QTest::addColumn<QList<qint64>>("ids");
        const QVariantList classes{QStringLiteral("大一班"), QStringLiteral("托班"), QVariant(), QStringLiteral("外班"),
                                   QStringLiteral("小一班"), QStringLiteral("托班")};
        // Rows 2 and 6 are both 托班 and keep their id order; 外班 (row 4) is missing from classOrder,
        // so it follows the known classes.
        QTest::newRow("classes youngest first, others after, empty first")
            << int(store::SortKind::Class) << false << classes << QList<qint64>{3, 2, 6, 5, 1, 4};
        // Not simply the ascending list reversed: the groups turn round, but 2 still comes before
        // 6 within 托班.
        QTest::newRow("classes descending: empty last, ties by id")
            << int(store::SortKind::Class) << true << classes << QList<qint64>{4, 1, 5, 2, 6, 3};
        // 2003-5 and 2003-05 are the same month, so ids 2 and 3 tie and stay in id order. Compared
        // as plain text, 2003-12 would wrongly come before 2003-5.
        QTest::newRow("birth months by date, however written")
            << int(store::SortKind::Birth) << false
            << QVariantList{QStringLiteral("2003-12"), QStringLiteral("2003-5"), QStringLiteral("2003-05"), QStringLiteral("2002-11")}
            << QList<qint64>{4, 2, 3, 1};
        // By value 9 < 10.5 < 100, giving ids 3, 1, 5; as text, 100 would come before 9. The null
        // (id 4) leads and the text (id 2) ends the list.
        QTest::newRow("numbers by value, texts after them")
            << int(store::SortKind::Number) << false << QVariantList{10.5, QStringLiteral("x"), 9, QVariant(), 100}
            << QList<qint64>{4, 3, 1, 5, 2};
        // 阿 (a) comes before 童 (tong) and 张 (zhang), and 童9 before 童10 because 9 is less than 10.
        QTest::newRow("texts in pinyin, digits as numbers")
            << int(store::SortKind::Text) << false
            << QVariantList{QStringLiteral("张三"), QStringLiteral("阿明"), QStringLiteral("童10"), QStringLiteral("童9")}
            << QList<qint64>{2, 4, 3, 1};
    }
    void sorter_ordersAsUsersExpect()
    {
        // QFETCH needs exactly the type given to addColumn, so the kind travels as an int and is
        // cast back to SortKind below.
        QFETCH(int, kind);
        QFETCH(bool, descending);
        QFETCH(QVariantList, values);
        QFETCH(QList<qint64>, ids);
        Scratch s;
        store::Statement insert(s.db.handle(), QStringLiteral("INSERT INTO t (v) VALUES (?)"));
        // With no id given, SQLite numbers the rows of the empty table 1, 2, 3 and so on, which
        // makes the expected ids positions in the value list.
        for (const QVariant &v : values) {
            insert.bind(0, v);
            insert.run();
            insert.reset();
        }
        store::Statement rows(s.db.handle(), QStringLiteral("SELECT id, v FROM t ORDER BY id"));
        store::SortOrder order;
        // Result columns count from 0: id is column 0 and v, the one sorted by, is column 1.
        order.column = 1;
        order.kind = store::SortKind(kind);
        order.descending = descending;
        order.classOrder = {QStringLiteral("托班"), QStringLiteral("小一班"), QStringLiteral("大一班")};
        const std::vector<qint64> sorted = store::sortRows(store::sortSource(rows), order);
        QCOMPARE(QList<qint64>(sorted.begin(), sorted.end()), ids);
    }

    // A part file lives beside its target under another name; it reaches the
    // target only when put in place, never over a file there unless asked.
    void partFile_reachesTheTargetOnlyWhenPutInPlace()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.csv"));
        {
            // This part is never put in place, so leaving the block drops it and has to remove its
            // file.
            store::PartFile part(target);
            QVERIFY(part.path() != target);
            QCOMPARE(QFileInfo(part.path()).absolutePath(), QFileInfo(target).absolutePath());
            QVERIFY(QFile::exists(part.path()));
        }
        // Hidden files are listed too, so a leftover part file with a hidden name would not go
        // unnoticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{}); // dropped: nothing left

        const auto write = [&](const QByteArray &bytes, bool replace) {
            store::PartFile part(target);
            QFile file(part.path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            // Closing flushes the buffered bytes; the content must be complete before the file
            // takes the target's name.
            file.close();
            part.putInPlace(replace);
        };
        write("first", false);
        // The target exists by now, so without replace the call must fail and leave the first
        // content alone.
        QVERIFY(!failureOf([&] { write("second", false); }).isEmpty());
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("first"));
        // The same QFile is opened again below, which works only once it is closed, and on Windows
        // an open handle could also block the replacement.
        kept.close();
        write("third", true);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("third"));
        // Three writes, one of them refused, leave just the target: the refused one has cleared up
        // its part file as well.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.csv")});
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The moc file is included
// after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(EngineTest)
#include "tst_engine.moc"
