/*
 * Checks the small text parsers behind the queries, sorts and filters, and the text an error box
 * shows. Each test pairs a data function with a test function that runs once per data row. The
 * parse tests flatten either the parsed result or the message of a thrown store::Error into one
 * string, so a single comparison covers success and failure alike. The round-trip test needs no
 * such string: it feeds filterText's output to parseFilter and expects the same column and value
 * back.
 */
#include "store/base/error.h"
#include "store/records/querytext.h"

#include <QTest>

class QueryTextTest : public QObject
{
    Q_OBJECT

private slots:
    // Keywords and surrounding blanks are free, but only one statement shape is accepted; anything
    // else must fail with the whole input quoted in the message.
    void select_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed"); // table|column|value, or the error
        QTest::newRow("plain") << QStringLiteral("select * from dat") << QStringLiteral("dat||");
        QTest::newRow("lookup") << QStringLiteral("select * from bz where 岁月='311'") << QStringLiteral("bz|岁月|311");
        QTest::newRow("keywords any case, blanks") << QStringLiteral("  SELECT *  FROM bg WHERE 岁月 = '-12' ")
                                                   << QStringLiteral("bg|岁月|-12");
        QTest::newRow("bracketed") << QStringLiteral("select * from [my table] where [a b]='x'") << QStringLiteral("my table|a b|x");
        // Inside a quoted value two single quotes stand for one, so 'O''Neil' gives O'Neil, while
        // a lone quote ends the value.
        QTest::newRow("doubled quote") << QStringLiteral("select * from dat where 姓名='O''Neil'")
                                       << QStringLiteral("dat|姓名|O'Neil");
        QTest::newRow("two statements") << QStringLiteral("select * from dat; delete from dat")
                                        << QStringLiteral("不能识别的查询语句：select * from dat; delete from dat（应为 select * from 表名 [where 列名='值']）");
        QTest::newRow("injection in value") << QStringLiteral("select * from bz where 岁月='3' or '1'='1'")
                                            << QStringLiteral("不能识别的查询语句：select * from bz where 岁月='3' or '1'='1'（应为 select * from 表名 [where 列名='值']）");
        QTest::newRow("unclosed") << QStringLiteral("select * from bz where 岁月='3")
                                  << QStringLiteral("不能识别的查询语句：select * from bz where 岁月='3（应为 select * from 表名 [where 列名='值']）");
        QTest::newRow("columns") << QStringLiteral("select X from bz")
                                 << QStringLiteral("不能识别的查询语句：select X from bz（应为 select * from 表名 [where 列名='值']）");
    }
    void select()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QString actual;
        try {
            const store::SelectText s = store::parseSelect(text);
            // s.where is optional. Without a condition the fallback "|" still supplies the second
            // separator, so "select * from dat" gives "dat||" and not "dat|".
            actual = s.table + QLatin1Char('|') + (s.where ? s.where->column + QLatin1Char('|') + s.where->value : QStringLiteral("|"));
        } catch (const store::Error &e) {
            actual = e.message();
        }
        QCOMPARE(actual, parsed);
    }

    // One data table serves both parsers; the kind column picks which one a row goes to.
    void sortAndFilter_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("asc") << "sort" << QStringLiteral("姓名 ASC") << QStringLiteral("姓名 asc");
        QTest::newRow("desc lower") << "sort" << QStringLiteral("体重 desc") << QStringLiteral("体重 desc");
        QTest::newRow("no direction") << "sort" << QStringLiteral("班级") << QStringLiteral("班级 asc");
        // Blank sort text is no error: parseSort returns an empty optional, which the test writes
        // as "(none)".
        QTest::newRow("empty") << "sort" << QStringLiteral("  ") << QStringLiteral("(none)");
        QTest::newRow("two columns") << "sort" << QStringLiteral("班级 ASC, 姓名 ASC")
                                     << QStringLiteral("不能识别的排序：班级 ASC, 姓名 ASC（应为 列名 ASC 或 列名 DESC）");
        QTest::newRow("filter") << "filter" << QStringLiteral("班级='中二班'") << QStringLiteral("班级=中二班");
        QTest::newRow("filter blanks") << "filter" << QStringLiteral(" 班级 = '中 二班' ") << QStringLiteral("班级=中 二班");
        // An empty quoted value is a valid condition on the empty text, not a missing filter.
        QTest::newRow("filter empty value") << "filter" << QStringLiteral("班级=''") << QStringLiteral("班级=");
        QTest::newRow("filter trailing") << "filter" << QStringLiteral("班级='a' --")
                                         << QStringLiteral("不能识别的筛选条件：班级='a' --（应为 列名='值'）");
        QTest::newRow("filter double quotes") << "filter" << QStringLiteral("班级=\"a\"")
                                              << QStringLiteral("不能识别的筛选条件：班级=\"a\"（应为 列名='值'）");
    }
    void sortAndFilter()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        QString actual;
        try {
            if (kind == QLatin1String("sort")) {
                const auto s = store::parseSort(text);
                actual = s ? s->column + (s->descending ? QStringLiteral(" desc") : QStringLiteral(" asc")) : QStringLiteral("(none)");
            } else {
                // parseFilter returns a plain Condition rather than an optional, so a text it
                // cannot read can only end in the catch below.
                const store::Condition c = store::parseFilter(text);
                actual = c.column + QLatin1Char('=') + c.value;
            }
        } catch (const store::Error &e) {
            actual = e.message();
        }
        QCOMPARE(actual, parsed);
    }

    // The names here are ones that a bare, unbracketed column name could not easily carry through
    // the parser.
    void filterText_roundTrips_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::newRow("quotes in value") << QStringLiteral("班级") << QStringLiteral("a'b''c");
        QTest::newRow("blank in name") << QStringLiteral("my class") << QStringLiteral("x");
        QTest::newRow("line break in name") << QStringLiteral("\n\u00e70") << QString();
        QTest::newRow("name starting with a bracket") << QStringLiteral("[a") << QStringLiteral("y");
        QTest::newRow("bracket inside a bare name") << QStringLiteral("a]b") << QStringLiteral("z");
    }
    void filterText_roundTrips()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        const store::Condition c = store::parseFilter(store::filterText(column, value));
        QCOMPARE(c.column, column);
        QCOMPARE(c.value, value);
    }

    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << QStringLiteral("Floating point division by zero") << QStringLiteral("Floating point division by zero.");
        QTest::newRow("quote") << QStringLiteral("'-1' is not a valid date") << QStringLiteral("'-1' is not a valid date.");
        QTest::newRow("chinese") << QStringLiteral("找不到数据库文件：dat.db") << QStringLiteral("找不到数据库文件：dat.db.");
        QTest::newRow("period") << QStringLiteral("Done.") << QStringLiteral("Done.");
        // '!' (0x21) and ')' (0x29) have lower codes than '.' (0x2E) and get no period added,
        // while letters and Chinese characters have higher codes and do.
        QTest::newRow("bang sorts before") << QStringLiteral("Stop!") << QStringLiteral("Stop!");
        QTest::newRow("close paren sorts before") << QStringLiteral("(x)") << QStringLiteral("(x)");
        // An empty message has no last character to judge and stays empty rather than becoming a
        // lone period.
        QTest::newRow("empty") << QString() << QString();
    }
    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(store::errorBoxText(message), shown);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below is
// required because a Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(QueryTextTest)
#include "tst_querytext.moc"
