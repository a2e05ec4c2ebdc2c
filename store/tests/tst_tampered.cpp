// Tables changed by hand or damaged: every reader refuses them with a
// message that names what is wrong, instead of reading a wrong value.
#include "support.h"

#include "store/checkups.h"
#include "store/promotion.h"
#include "store/growthlines.h"
#include "store/thresholds.h"
#include "store/schemacheck.h"
#include "store/upgrade.h"

using namespace testsupport;

namespace {

// The thresholds table made anew as a hand would, without its types and
// NOT NULL, so that any value can be put in.
void withoutConstraints(const TempDatabase &file)
{
    file.exec(QStringLiteral("CREATE TABLE t2 AS SELECT * FROM thresholds"));
    file.exec(QStringLiteral("DROP TABLE thresholds"));
    file.exec(QStringLiteral("CREATE TABLE thresholds (measure, from_month, to_month, value, source)"));
    file.exec(QStringLiteral("INSERT INTO thresholds SELECT * FROM t2 ORDER BY rowid"));
}

} // namespace

class TamperedTest : public QObject
{
    Q_OBJECT

private slots:
    // The thresholds are read by the rules the page applies before it saves.
    void thresholds_refusedNamingTheRow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("says");
        QTest::newRow("text value") << QStringLiteral("UPDATE thresholds SET value = 'abc' WHERE measure = 'haemoglobin' AND from_month = 6")
                                    << QStringLiteral("第 1 行有误：界值“abc”不是数");
        QTest::newRow("overlapping range") << QStringLiteral("INSERT INTO thresholds VALUES ('haemoglobin', 60, 75, 100, '')")
                                           << QStringLiteral("第 10 行：血色素的月龄 60～75 与第 1 行重叠");
        QTest::newRow("unknown measure") << QStringLiteral("INSERT INTO thresholds VALUES ('iq', 36, 47, 100, '')")
                                         << QStringLiteral("第 10 行：没有“iq”这一项");
        QTest::newRow("months out of range") << QStringLiteral("UPDATE thresholds SET to_month = 180 WHERE measure = 'vision_gap'")
                                             << QStringLiteral("第 8 行：月龄应在 0 到 179 之间");
        QTest::newRow("month as text") << QStringLiteral("UPDATE thresholds SET from_month = 'six' WHERE measure = 'haemoglobin' AND from_month = 6")
                                       << QStringLiteral("第 1 行有误：月龄“six”不是整数");
        QTest::newRow("zero") << QStringLiteral("UPDATE thresholds SET value = 0 WHERE measure = 'vision' AND from_month = 36")
                              << QStringLiteral("第 5 行：界值应大于 0");
    }
    void thresholds_refusedNamingTheRow()
    {
        QFETCH(QString, change);
        QFETCH(QString, says);
        TempDatabase file;
        withoutConstraints(file);
        file.exec(change);
        store::Database db(file.path());
        const QString failure = failureOf([&] { store::readThresholds(db); });
        QVERIFY2(failure.contains(QStringLiteral("界值表（thresholds）")) && failure.contains(says), qPrintable(failure));
    }

    void nullThreshold_isNoZero()
    {
        TempDatabase file;
        withoutConstraints(file);
        file.exec(QStringLiteral("UPDATE thresholds SET value = NULL WHERE measure = 'haemoglobin' AND from_month = 6"));
        store::Database db(file.path());
        QVERIFY(failureOf([&] { store::readThresholds(db); }).contains(QStringLiteral("第 1 行有误：界值为空")));
    }

    // Lines of a month that do not rise from -3 SD to +3 SD, or that are no
    // measure of a child, are refused naming the measure, sex and month.
    void growthLines_outOfOrder_refused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("says");
        QTest::newRow("-2SD above +2SD") << QStringLiteral("UPDATE growth_lines SET minus2 = plus2 + 1 WHERE measure = 'bmi_for_age' AND sex = '男' AND key = 48")
                                        << QStringLiteral("年龄别BMI 男 48 月龄这一行有误：-1SD 不大于 -2SD");
        QTest::newRow("a line of ten million kg") << QStringLiteral("UPDATE growth_lines SET plus3 = 1e7 WHERE measure = 'weight_for_age' AND sex = '女' AND key = 12")
                                                 << QStringLiteral("年龄别体重 女 12 月龄这一行有误：+3SD 为 1e+07，不在 0.5～200 之间");
        QTest::newRow("a line left empty") << QStringLiteral("UPDATE growth_lines SET median = NULL WHERE measure = 'height_for_age' AND sex = '男' AND key = 30")
                                          << QStringLiteral("年龄别身高 男 30 月龄这一行有误：median 不是数");
    }
    void growthLines_outOfOrder_refused()
    {
        QFETCH(QString, change);
        QFETCH(QString, says);
        TempDatabase file;
        file.exec(change);
        store::Database db(file.path());
        const QString failure = failureOf([&] { store::readGrowthLines(db); });
        QVERIFY2(failure.contains(says), qPrintable(failure));
    }

    // The schema version is a whole number read as text, and there is one.
    void schemaVersion_readAsText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("says"); // empty: accepted as the number written
        QTest::newRow("ten thousand million") << QStringLiteral("10000000000") << QStringLiteral("的版本是 10000000000，这个程序只认识到版本 %1").arg(store::schema::kVersion);
        QTest::newRow("wraps to 3 in 32 bits") << QStringLiteral("4294967299") << QStringLiteral("的版本是 4294967299");
        QTest::newRow("not a number") << QStringLiteral("3a") << QStringLiteral("的版本号“3a”不是整数");
        QTest::newRow("negative") << QStringLiteral("-1") << QStringLiteral("的版本号“-1”不是整数");
        QTest::newRow("leading zeros") << QStringLiteral("003") << QString();
    }
    void schemaVersion_readAsText()
    {
        QFETCH(QString, value);
        QFETCH(QString, says);
        TempDatabase file;
        file.exec(QStringLiteral("UPDATE meta SET value = ? WHERE key = 'schema_version'"), {value});
        store::Database db(file.path());
        if (says.isEmpty()) {
            QCOMPARE(store::schemaVersion(db), 3);
            return;
        }
        const QString failure = failureOf([&] { store::schemaVersion(db); });
        QVERIFY2(failure.contains(says), qPrintable(failure));
    }
    void schemaVersion_twoRows_refused()
    {
        TempDatabase file;
        file.exec(QStringLiteral("CREATE TABLE m2 AS SELECT * FROM meta"));
        file.exec(QStringLiteral("DROP TABLE meta"));
        file.exec(QStringLiteral("CREATE TABLE meta (key TEXT, value TEXT)"));
        file.exec(QStringLiteral("INSERT INTO meta SELECT * FROM m2"));
        file.exec(QStringLiteral("INSERT INTO meta VALUES ('schema_version', '1')"));
        store::Database db(file.path());
        QVERIFY(failureOf([&] { store::schemaVersion(db); }).contains(QStringLiteral("有两行版本号")));
    }

    // A table or column the program needs is named when it is missing,
    // in the program's words rather than the engine's.
    void missingTableOrColumn_named_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("says");
        QTest::newRow("no checkups") << QStringLiteral("DROP TABLE checkups") << QStringLiteral("缺少表 checkups");
        QTest::newRow("a column renamed") << QStringLiteral("ALTER TABLE checkups RENAME COLUMN weight TO w") << QStringLiteral("表 checkups 缺少列 weight");
        QTest::newRow("班级 renamed") << QStringLiteral("ALTER TABLE dat RENAME COLUMN 班级 TO 班") << QStringLiteral("表 dat 缺少列 班级");
    }
    void missingTableOrColumn_named()
    {
        QFETCH(QString, change);
        QFETCH(QString, says);
        TempDatabase file;
        file.exec(change);
        store::Database db(file.path());
        for (const auto &read : std::initializer_list<std::function<void()>>{
                 [&] { store::checkupsOf(db, 1); }, [&] { store::CheckupArchive archive(db); },
                 [&] { store::promote(db, store::defaultPromotion()); }, [&] { store::childrenNotArchived(db); }}) {
            const QString failure = failureOf(read);
            if (failure == QStringLiteral("(no failure)"))
                continue; // this reader does not need what is missing
            QVERIFY2(failure.contains(says) && !failure.contains(QStringLiteral("no such")), qPrintable(failure));
        }
        QVERIFY(failureOf([&] { store::checkupsOf(db, 1); }) != QStringLiteral("(no failure)") || change.contains(QStringLiteral("dat")));
    }
};

QTEST_GUILESS_MAIN(TamperedTest)
#include "tst_tampered.moc"
