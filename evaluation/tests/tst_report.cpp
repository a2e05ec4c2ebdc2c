/*
 * Checks how a child's measures become findings, and how these are counted for a class, a view and
 * a district of several files. classify() runs one child through a Classifier on the bundled lines
 * and thresholds; growth cases take their expected lines from publishedLine(), which reads the
 * published tables apart from the program's own code. The later cases put children, checks and
 * thresholds into temporary databases and run makeHealthReport() or reportByDatabase() over them,
 * or open databases set back to an older version. Birth months are mostly worked out backwards
 * from one shared cut-off date.
 */
#include "support.h"

#include <QDate>

#include "evaluation/districtreport.h"
#include "evaluation/report.h"
#include "store/childchecks.h"
#include "store/findingwords.h"
#include "store/growthlines.h"
#include "store/thresholds.h"
#include "store/base/schema.h"
#include "store/newdatabase.h"
#include "store/records/session.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSqlQuery>

#include <cmath>

using namespace testsupport;
using evaluation::Finding;

namespace {

// The first day of a month. bornMonthsBefore() has the same date written out, so the two must
// change together.
const QString kCutoff = QStringLiteral("2024-12-1");

// The birth month of a child exactly months old at the cut-off.
QString bornMonthsBefore(int months)
{
    // For 50 months, 2024-12-1 less 4 years and 2 months is 2020-10-1, which gives “2020-10”.
    // Months below 10 come without a leading zero, as in “2021-8” for 40 months.
    const QDate birth = QDate(2024, 12, 1).addMonths(-months);
    return QStringLiteral("%1-%2").arg(birth.year()).arg(birth.month());
}

// The growth standard's published table (its appendix, as shipped), read on
// its own: tabulated ages and their seven lines.
QMap<int, QList<double>> publishedTable(const QString &file)
{
    QFile f(QStringLiteral(TAVRISK_SOURCE_DIR "/store/norms/ws423-2022/published/") + file);
    // qFatal() ends the whole test program. A helper that returns a value cannot fail the running
    // test by itself, and without the table no expected line would mean anything.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(f.fileName()));
    // Sorted by month, which the search in publishedLine() depends on.
    QMap<int, QList<double>> rows;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).trimmed().split(QLatin1Char(','));
        QList<double> values;
        for (qsizetype c = 1; c < cells.size(); ++c)
            values << cells.at(c).toDouble();
        rows.insert(cells.at(0).toInt(), values);
    }
    return rows;
}

// A line at a month: the tabulated row, or linear interpolation between the
// two rows around it, the last row for months after it; to 2 decimals.
double publishedLine(const QString &file, int month, int line)
{
    // Held in a variable because the iterators below point into it; the file is read anew at each
    // call. The table must have a row, and the month must not lie before the first one, or
    // std::prev() would step outside the map.
    const QMap<int, QList<double>> rows = publishedTable(file);
    // Finds the first row at or after the month, which gives three cases: no such row, so the last
    // one holds; a row of exactly this month; or a month between two rows.
    auto after = rows.lowerBound(month);
    double value = 0;
    if (after == rows.end()) {
        value = std::prev(after).value().at(line);
    } else if (after.key() == month) {
        value = after.value().at(line);
    } else {
        const auto before = std::prev(after);
        // How far the month lies on the way from the earlier row to the later. If the rows were 36
        // and 39 months, month 37 would get 1/3, and values of 15.0 and 15.6 would give 15.2.
        const double share = double(month - before.key()) / (after.key() - before.key());
        value = before.value().at(line) + (after.value().at(line) - before.value().at(line)) * share;
    }
    // Rounds halves up. The 1e-9 is for halves that a double holds slightly too low: 1.005 × 100
    // comes out as 100.49999999999999, which would end as 1.00 without it and ends as 1.01 with
    // it.
    return std::floor(value * 100 + 0.5 + 1e-9) / 100;
}

// The classifier on the bundled lines and default thresholds.
evaluation::Reference bundled()
{
    // The temporary database is gone when the function returns, while the Reference is used long
    // after. So a Reference has to carry all it needs and must not lean on the open database.
    TempDatabase file;
    store::Database db(file.path());
    return evaluation::readReference(db);
}

evaluation::Classification classify(const evaluation::ChildMeasures &child, const QString &cutoff = kCutoff)
{
    // Read at the first call and shared by the later ones, so that not every child costs a new
    // database. It is const: a test that wants other settings takes a Reference of its own from
    // bundled() and changes that.
    static const evaluation::Reference reference = bundled();
    evaluation::Classifier classifier(reference, evaluation::parseDate(cutoff));
    return classifier.classify(child);
}

} // namespace

// A slot whose name ends in _data fills the table for the slot of the same name, which Qt Test
// then runs once per row. The class has no members, so the rows share nothing but the constant
// Reference inside classify().
class ReportTest : public QObject
{
    Q_OBJECT

private slots:
    // Just below, on and just above each line, at tabulated months and
    // between two rows, against the published appendix read independently.
    void linesAgainstThePublishedTables_data()
    {
        QTest::addColumn<QString>("sex");
        QTest::addColumn<int>("months");
        QTest::addColumn<int>("finding");
        QTest::addColumn<double>("delta");
        QTest::addColumn<bool>("found");
        struct Line
        {
            // Passed through the table as an int, because it also serves as the index into
            // examined, found and degree.
            Finding finding;
            int line; // 0 is -3 SD
            bool belowIsFinding;
        };
        // Index 1 is −2SD, 4 is +1SD and 5 is +2SD. The last field tells on which side of its line
        // the finding lies.
        const Line lines[] = {{Finding::Underweight, 1, true}, {Finding::Stunted, 1, true}, {Finding::Wasted, 1, true},
                              {Finding::Overweight, 4, false}, {Finding::Obese, 5, false}};
        for (const QString &sex : {QStringLiteral("男"), QStringLiteral("女")}) {
            // Takes in both ends of the standard, 0 and 83 months, and both sides of two years, 23
            // and 24. At 84 months notAssessed() expects a refusal. With two sexes, five findings
            // and three deltas the loops make 270 rows.
            for (int months : {0, 23, 24, 36, 47, 61, 70, 82, 83}) {
                for (const Line &l : lines) {
                    // The expected lines are rounded to two decimals, so 0.01 is the smallest step
                    // off a line.
                    for (double delta : {-0.01, 0.0, 0.01}) {
                        // Strictly below or above: on the line is no finding
                        // (the 2024 guidance: 超重 above +1SD up to +2SD, 肥胖 above +2SD).
                        const bool found = l.belowIsFinding ? delta < 0 : delta > 0;
                        QTest::addRow("%s %d months %s %+.2f", qPrintable(sex), months,
                                      qPrintable(evaluation::findingName(int(l.finding))), delta)
                            << sex << months << int(l.finding) << delta << found;
                    }
                }
            }
        }
    }
    void linesAgainstThePublishedTables()
    {
        QFETCH(QString, sex);
        QFETCH(int, months);
        QFETCH(int, finding);
        QFETCH(double, delta);
        QFETCH(bool, found);
        const QString prefix = sex == QStringLiteral("男") ? QStringLiteral("boys_") : QStringLiteral("girls_");
        const auto line = [&](const char *measure, int index) {
            return publishedLine(prefix + QLatin1String(measure) + QStringLiteral("_for_age.csv"), months, index);
        };
        // Both measures start on the median, and the switch moves only the one that brings out the
        // finding under test. A moved weight also moves the BMI, so other findings may turn up
        // beside it; they are not compared.
        const double medianWeight = line("weight", 3), medianHeight = line("height", 3);
        double weight = medianWeight, height = medianHeight;
        switch (Finding(finding)) {
        case Finding::Underweight:
            weight = line("weight", 1) + delta;
            break;
        case Finding::Stunted:
            height = line("height", 1) + delta;
            break;
        // BMI is the weight in kg over the square of the height in metres, so the weight is the
        // BMI times that square. A BMI of 15 at 110 cm, for example, needs 15 × 1.21 = 18.15 kg.
        // The classifier works the BMI out again from this weight, so the rows with delta 0 also
        // show that rounding on the way does not push a child across the line.
        default:
            // A BMI on the line: the weight that gives it at the median height.
            weight = (line("bmi", finding == int(Finding::Wasted) ? 1 : finding == int(Finding::Overweight) ? 4 : 5) + delta)
                     * (height / 100) * (height / 100);
            break;
        }
        // The fields are sex, birth month, weight, height, haemoglobin, left and right vision; an
        // empty {} means not measured.
        const evaluation::Classification c = classify({sex, bornMonthsBefore(months), weight, height, {}, {}, {}});
        QVERIFY2(c.assessed, qPrintable(c.reason));
        QCOMPARE(c.months, months);
        // Checked before found: a finding that was not looked at is also “not found”, and the rows
        // that expect none would pass for the wrong reason.
        QVERIFY(c.examined[size_t(finding)]);
        QCOMPARE(c.found[size_t(finding)], found);
        // These rows stand on +1SD or 0.01 above it, far from +2SD. The next check is the other
        // border: a BMI exactly on +2SD is not yet 肥胖 and must still count as 超重, so no child
        // falls between the two.
        if (finding == int(Finding::Overweight) && delta >= 0)
            QVERIFY(!c.found[size_t(Finding::Obese)]); // one or the other, never both
        if (finding == int(Finding::Obese) && delta == 0)
            QVERIFY(c.found[size_t(Finding::Overweight)]); // on +2SD: 超重
    }

    void thresholds_data()
    {
        QTest::addColumn<int>("months");
        // Kept as QVariant because a measure can arrive as text or as a number, or be missing; an
        // invalid one is “not measured”.
        QTest::addColumn<QVariant>("haemoglobin");
        QTest::addColumn<QVariant>("left");
        QTest::addColumn<QVariant>("right");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("bloodTested");
        QTest::addColumn<bool>("eyesTested");
        const QVariant none;
        // Makes a text value, the form in which most rows give haemoglobin and vision;
        // “haemoglobin as a number” covers the other form.
        const auto t = [](const char *s) { return QVariant(QString::fromUtf8(s)); };
        QTest::newRow("haemoglobin just below 110") << 40 << t("109.9") << none << none << QStringLiteral("贫血（轻度）") << true << false;
        // A value on the limit is still enough: 110 has no finding, 109.9 has one. The borders
        // between the degrees follow the same rule, so 90 is 轻度 and 89.9 中度.
        QTest::newRow("haemoglobin on 110") << 40 << t("110") << none << none << QString() << true << false;
        // 90～109 轻度, 60～89 中度, below 60 重度.
        QTest::newRow("on 90: 轻度") << 40 << t("90") << none << none << QStringLiteral("贫血（轻度）") << true << false;
        QTest::newRow("just below 90: 中度") << 40 << t("89.9") << none << none << QStringLiteral("贫血（中度）") << true << false;
        QTest::newRow("on 60: 中度") << 40 << t("60") << none << none << QStringLiteral("贫血（中度）") << true << false;
        QTest::newRow("just below 60: 重度") << 40 << t("59.9") << none << none << QStringLiteral("贫血（重度）") << true << false;
        // The same 119 is a finding at 72 months, where the limit is 120, and none at 71, where it
        // is 110. The border to 中度 does not show such a step: 89 is 中度 here as it is at 40 months.
        QTest::newRow("from 72 months 120 holds") << 72 << t("119") << none << none << QStringLiteral("贫血（轻度）") << true << false;
        QTest::newRow("72 months, 89: 中度") << 72 << t("89") << none << none << QStringLiteral("贫血（中度）") << true << false;
        QTest::newRow("71 months still 110") << 71 << t("119") << none << none << QString() << true << false;
        // The first haemoglobin threshold begins at 6 months. Below that even 80 gives no finding,
        // and the child does not count as tested, so it does not enter the denominator either.
        QTest::newRow("under 6 months: no threshold") << 5 << t("80") << none << none << QString() << false << false;
        QTest::newRow("haemoglobin as a number") << 40 << QVariant(100.0) << none << none << QStringLiteral("贫血（轻度）") << true << false;
        // The limit for each eye rises with age: 4.7 is enough at 40 months, too low at 50, where
        // 4.8 is enough, and 4.8 is too low at 60. One low eye makes the finding, whichever it is.
        QTest::newRow("4 years: 4.7 is low") << 50 << none << t("4.7") << t("4.8") << QStringLiteral("视力低常") << false << true;
        QTest::newRow("4 years: 4.8 both") << 50 << none << t("4.8") << t("4.8") << QString() << false << true;
        QTest::newRow("5 years: 4.8 is low") << 60 << none << t("5.0") << t("4.8") << QStringLiteral("视力低常") << false << true;
        QTest::newRow("3 years: 4.7 is enough") << 40 << none << t("4.7") << t("4.7") << QString() << false << true;
        // Neither eye is low by itself at this age, as the next row shows for 4.9. The finding
        // comes from the difference: 0.2 between the eyes is two lines, while the 0.1 of the next
        // row is allowed.
        QTest::newRow("two lines apart") << 66 << none << t("5.1") << t("4.9") << QStringLiteral("视力低常") << false << true;
        QTest::newRow("one line apart") << 66 << none << t("5.0") << t("4.9") << QString() << false << true;
        // One measured eye is enough to count as tested; the comparison between the eyes is left
        // out then.
        QTest::newRow("one eye measured, low") << 66 << none << t("4.5") << none << QStringLiteral("视力低常") << false << true;
        QTest::newRow("under 3 years: eyes not examined") << 30 << none << t("4.0") << t("4.0") << QString() << false << false;
        // An empty text or one of spaces is no measure and no fault: the result is empty, with no
        // remark about a value that does not read.
        QTest::newRow("blank texts are no measure") << 50 << t("  ") << t("") << none << QString() << false << false;
        // Several findings are joined with 、, 贫血 before 视力低常.
        QTest::newRow("anaemia and poor vision") << 50 << t("100") << t("4.5") << t("4.9") << QStringLiteral("贫血（轻度）、视力低常") << true << true;
    }
    void thresholds()
    {
        QFETCH(int, months);
        QFETCH(QVariant, haemoglobin);
        QFETCH(QVariant, left);
        QFETCH(QVariant, right);
        QFETCH(QString, result);
        QFETCH(bool, bloodTested);
        QFETCH(bool, eyesTested);
        // Measures well inside the lines, so that only the thresholds speak.
        const double weight = publishedLine(QStringLiteral("boys_weight_for_age.csv"), months, 3);
        const double height = publishedLine(QStringLiteral("boys_height_for_age.csv"), months, 3);
        const evaluation::Classification c =
            classify({QStringLiteral("男"), bornMonthsBefore(months), weight, height, haemoglobin, left, right});
        QVERIFY2(c.assessed, qPrintable(c.reason));
        QCOMPARE(c.resultText(), result);
        QCOMPARE(c.examined[size_t(Finding::Anaemic)], bloodTested);
        // 中度 and 重度 贫血 are counted in a column of their own.
        evaluation::ClassCounts counts;
        counts.add(c);
        // serious takes in 中度 and 重度 but not 轻度. The || binds more tightly than ?:, so either text
        // makes the expected count 1.
        QCOMPARE(counts.serious[size_t(Finding::Anaemic)], result.contains(QStringLiteral("贫血（中度）")) || result.contains(QStringLiteral("贫血（重度）")) ? 1 : 0);
        QCOMPARE(c.examined[size_t(Finding::PoorVision)], eyesTested);
    }

    // 低体重, 生长迟缓 and 消瘦 are 重度 below −3SD, 中度 from −3SD up; both
    // count as the finding, and the class counts the 重度 among them. (贫血's
    // degrees are in the thresholds' table above, its count below.)
    void degrees_data()
    {
        QTest::addColumn<double>("delta"); // from the weight-for-age −3SD line
        QTest::addColumn<bool>("severe");
        QTest::newRow("just below −3SD") << -0.01 << true;
        QTest::newRow("on −3SD") << 0.0 << false;
        QTest::newRow("just above −3SD") << 0.01 << false;
    }
    void degrees()
    {
        QFETCH(double, delta);
        QFETCH(bool, severe);
        const int months = 50;
        const double weight = publishedLine(QStringLiteral("girls_weight_for_age.csv"), months, 0) + delta;
        const double height = publishedLine(QStringLiteral("girls_height_for_age.csv"), months, 3);
        const evaluation::Classification c = classify({QStringLiteral("女"), bornMonthsBefore(months), weight, height, {}, {}, {}});
        QVERIFY(c.found[size_t(Finding::Underweight)]);
        QCOMPARE(c.degree[size_t(Finding::Underweight)], severe ? evaluation::Degree::Severe : evaluation::Degree::Moderate);
        // Only the beginning is compared: so low a weight at a median height gives a low BMI too,
        // which can add another finding after this one.
        QVERIFY(c.resultText().startsWith(severe ? QStringLiteral("低体重（重度）") : QStringLiteral("低体重（中度）")));
        evaluation::ClassCounts counts;
        counts.add(c);
        // A second child of the same age, 5 kg heavier, who is not 低体重. It shows that the counts
        // take in the finding and its degree, not just the number of children added.
        counts.add(classify({QStringLiteral("女"), bornMonthsBefore(months), weight + 5, height, {}, {}, {}}));
        QCOMPARE(counts.found[size_t(Finding::Underweight)], 1);
        QCOMPARE(counts.serious[size_t(Finding::Underweight)], severe ? 1 : 0);
    }

    // A child that cannot be assessed is never "normal" and never a finding.
    void notAssessed_data()
    {
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QVariant>("weight");
        QTest::addColumn<QVariant>("haemoglobin");
        QTest::addColumn<QString>("reason");
        // A plausible weight, so that the sex or the birth month is the one thing wrong in each
        // row.
        const QVariant kg(15.0);
        QTest::newRow("sex unknown") << "M" << "2021-5" << kg << QVariant() << QStringLiteral("性别“M”不是“男”或“女”");
        QTest::newRow("sex empty") << "" << "2021-5" << kg << QVariant() << QStringLiteral("性别为空");
        // From 2017-12 to the cut-off is 84 months, or 7 years and 0 months, one month past the
        // end of the standard. The message gives both ages in years and months.
        QTest::newRow("84 months") << "女" << "2017-12" << kg << QVariant() << QStringLiteral("满 7 岁 0 个月，生长标准只到 6 岁 11 个月");
        QTest::newRow("born after the cut-off") << "女" << "2025-1" << kg << QVariant() << QStringLiteral("出生年月晚于截止日期");
        QTest::newRow("birth month 13") << "男" << "2021-13" << kg << QVariant() << QStringLiteral("出生年月“2021-13”不是有效的年月");
        QTest::newRow("birth empty") << "男" << "" << kg << QVariant() << QStringLiteral("出生年月为空");
    }

    // A value that does not read, or is out of reason, leaves out only the
    // findings that need it; the child counts for the others, and the
    // result names the value.
    void badValue_leavesOutOnlyItsFindings_data()
    {
        QTest::addColumn<QVariant>("weight");
        QTest::addColumn<QVariant>("haemoglobin");
        QTest::addColumn<QVariant>("visionLeft");
        QTest::addColumn<QString>("fault"); // empty: none
        QTest::addColumn<int>("leftOut");   // a finding not examined; -1 none
        QTest::addColumn<bool>("inAll");    // counted in 体检人数
        const QVariant kg(15.0), none;
        // Without a weight neither 低体重 nor the BMI findings can be judged, and the child drops out
        // of 体检人数. A haemoglobin or vision value that does not read leaves the child in that
        // count, as the rows below show.
        QTest::newRow("text in the weight") << QVariant(QStringLiteral("abc")) << none << none << QStringLiteral("体重“abc”不是数字")
                                            << int(Finding::Underweight) << false;
        // 0 reads as a number but lies outside the accepted range. It is a fault to be named, not
        // a missing weight and not a very low one.
        QTest::newRow("weight of 0") << QVariant(0.0) << none << none << QStringLiteral("体重“0”不在 0.5～200 之间") << int(Finding::Wasted) << false;
        QTest::newRow("haemoglobin not a number") << kg << QVariant(QStringLiteral("未测")) << none << QStringLiteral("血色素“未测”不是数字")
                                                  << int(Finding::Anaemic) << true;
        // A plain number conversion would take “1e2” as 100 and find 贫血; only ordinary decimal
        // writing is accepted.
        QTest::newRow("haemoglobin as an exponent") << kg << QVariant(QStringLiteral("1e2")) << none << QStringLiteral("血色素“1e2”不是数字")
                                                    << int(Finding::Anaemic) << true;
        QTest::newRow("vision 5.4") << kg << none << QVariant(QStringLiteral("5.4")) << QStringLiteral("视力左“5.4”不在 3～5.3 之间")
                                    << int(Finding::PoorVision) << true;
        // Full-width digits, as Chinese input methods type them, read as 120. That is no fault,
        // and the child counts as tested.
        QTest::newRow("full-width digits") << kg << QVariant(QStringLiteral("１２０")) << none << QString() << -1 << true;
        QTest::newRow("spaces around a number") << kg << QVariant(QStringLiteral(" 120 ")) << none << QString() << -1 << true;
    }
    void badValue_leavesOutOnlyItsFindings()
    {
        QFETCH(QVariant, weight);
        QFETCH(QVariant, haemoglobin);
        QFETCH(QVariant, visionLeft);
        QFETCH(QString, fault);
        QFETCH(int, leftOut);
        QFETCH(bool, inAll);
        // A trailing space in the sex is read as the report reads numbers: trimmed.
        const evaluation::Classification c = classify({QStringLiteral("男 "), bornMonthsBefore(50), weight, 103.0, haemoglobin, visionLeft, {}});
        QVERIFY2(c.assessed, qPrintable(c.reason));
        // The whole list is compared, so a second complaint about the same value, or one about
        // another value, would fail the row.
        QCOMPARE(c.faults, fault.isEmpty() ? QStringList() : QStringList{fault});
        QCOMPARE(c.examinedInAll(), inAll);
        QVERIFY(c.examined[size_t(Finding::Stunted)]); // the height is there whatever else is wrong
        // With a fault, the finding that needs the value must be left out. Without one (-1), the
        // haemoglobin of these rows must have been read and used.
        if (leftOut >= 0)
            QVERIFY(!c.examined[size_t(leftOut)]);
        else
            QVERIFY(c.examined[size_t(Finding::Anaemic)]);
        // The value's fault has to appear in the result with the remark that this item was not
        // assessed, so the reader can tell it from a normal one.
        if (!fault.isEmpty())
            QVERIFY2(c.resultText().contains(fault + QStringLiteral("，这一项未评估")), qPrintable(c.resultText()));
    }
    void notAssessed()
    {
        QFETCH(QString, sex);
        QFETCH(QString, birth);
        QFETCH(QVariant, weight);
        QFETCH(QVariant, haemoglobin);
        QFETCH(QString, reason);
        // The height is plausible and no blood or vision value is given, so a refusal for growth
        // leaves nothing at all to examine. The checks below rely on that.
        const evaluation::Classification c = classify({sex, birth, weight, 100.0, haemoglobin, {}, {}});
        QVERIFY(!c.assessed);
        QCOMPARE(c.reason, reason);
        QCOMPARE(c.resultText(), QStringLiteral("未评估：") + reason);
        QVERIFY(!c.hasFinding());
        QVERIFY(std::none_of(c.examined.begin(), c.examined.end(), [](bool e) { return e; }));
    }

    // Haemoglobin and vision need neither a sex nor an age the growth
    // standard covers: only the thresholds of the child's age.
    void bloodAndEyes_whateverGrowthAllows_data()
    {
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QVariant>("haemoglobin");
        QTest::addColumn<QVariant>("vision");
        QTest::addColumn<QString>("result");
        // The four flags keep “examined” apart from “found”: {true, false} is a child tested and
        // well, {false, false} one not tested.
        QTest::addColumn<QList<bool>>("examinedFound"); // anaemia examined, found, vision examined, found
        const QVariant none;
        // The reason for the missing growth assessment comes first, then ； and the findings that
        // could still be made. If there are none, as in “no sex, all well”, only the reason is
        // given.
        QTest::newRow("no sex, low haemoglobin") << QString() << bornMonthsBefore(50) << QVariant(100.0) << none
                                                 << QStringLiteral("未评估：性别为空；贫血（轻度）") << QList<bool>{true, true, false, false};
        QTest::newRow("sex X, poor eyes") << QStringLiteral("X") << bornMonthsBefore(50) << none << QVariant(QStringLiteral("4.5"))
                                          << QStringLiteral("未评估：性别“X”不是“男”或“女”；视力低常") << QList<bool>{false, false, true, true};
        QTest::newRow("no sex, all well") << QString() << bornMonthsBefore(50) << QVariant(125.0) << QVariant(QStringLiteral("5.0"))
                                          << QStringLiteral("未评估：性别为空") << QList<bool>{true, false, true, false};
        // A value that does not read is named here as well, after the growth reason, and anaemia
        // is not examined.
        QTest::newRow("no sex, haemoglobin that does not read") << QString() << bornMonthsBefore(50) << QVariant(QStringLiteral("未测")) << none
                                                                << QStringLiteral("未评估：性别为空；血色素“未测”不是数字，这一项未评估")
                                                                << QList<bool>{false, false, false, false};
        // The growth standard ends at 83 months; the thresholds reach on.
        QTest::newRow("84 months") << QStringLiteral("女") << bornMonthsBefore(84) << QVariant(100.0) << QVariant(QStringLiteral("4.5"))
                                   << QStringLiteral("未评估：满 7 岁 0 个月，生长标准只到 6 岁 11 个月；贫血（轻度）、视力低常")
                                   << QList<bool>{true, true, true, true};
        // 95 months is well past the growth standard but within the thresholds, which reach to 179
        // months.
        QTest::newRow("95 months, well") << QStringLiteral("男") << bornMonthsBefore(95) << QVariant(125.0) << QVariant(QStringLiteral("5.0"))
                                         << QStringLiteral("未评估：满 7 岁 11 个月，生长标准只到 6 岁 11 个月") << QList<bool>{true, false, true, false};
        // Both sex and birth month are missing, and only the sex is told: one reason is given, and
        // the sex comes first. Without an age no threshold can be chosen, so the haemoglobin of
        // 100 is not examined.
        QTest::newRow("no birth month") << QString() << QString() << QVariant(100.0) << none << QStringLiteral("未评估：性别为空")
                                        << QList<bool>{false, false, false, false};
    }
    void bloodAndEyes_whateverGrowthAllows()
    {
        QFETCH(QString, sex);
        QFETCH(QString, birth);
        QFETCH(QVariant, haemoglobin);
        QFETCH(QVariant, vision);
        QFETCH(QString, result);
        QFETCH(QList<bool>, examinedFound);
        const evaluation::Classification c = classify({sex, birth, 15.0, 100.0, haemoglobin, vision, {}});
        QVERIFY(!c.assessed);
        QCOMPARE(c.resultText(), result);
        QCOMPARE((QList<bool>{c.examined[size_t(Finding::Anaemic)], c.found[size_t(Finding::Anaemic)], c.examined[size_t(Finding::PoorVision)],
                              c.found[size_t(Finding::PoorVision)]}),
                 examinedFound);
        // Counted among the children tested for them, not among those examined in all.
        evaluation::ClassCounts counts;
        // The two counts are kept apart: a child can be in the denominator of the anaemia rate
        // without being one of those examined in all.
        counts.add(c);
        QCOMPARE(counts.tested[size_t(Finding::Anaemic)], examinedFound.at(0) ? 1 : 0);
        QCOMPARE(counts.examined, 0);
    }

    // Where the database says so, 消瘦, 超重 and 肥胖 are judged by weight-for-
    // height (weight-for-length under two) at the child's height: the
    // standard's rows of whole centimetres, interpolated between them.
    void wastingIndex_weightForHeight_data()
    {
        QTest::addColumn<QString>("sex");
        QTest::addColumn<int>("months");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("weight");
        QTest::addColumn<QString>("result"); // of 消瘦, 超重 and 肥胖
        // A boy of four, 100 cm: −3SD 12.6, −2SD 13.4, +1SD 16.6, +2SD 18.1.
        QTest::newRow("just below −3SD") << "男" << 48 << 100.0 << 12.59 << QStringLiteral("消瘦（重度）");
        // The borders match those of the BMI rows: on −3SD is still 中度, on −2SD and +1SD is no
        // finding, and on +2SD is 超重, not yet 肥胖.
        QTest::newRow("on −3SD") << "男" << 48 << 100.0 << 12.6 << QStringLiteral("消瘦（中度）");
        QTest::newRow("on −2SD") << "男" << 48 << 100.0 << 13.4 << QString();
        QTest::newRow("on +1SD") << "男" << 48 << 100.0 << 16.6 << QString();
        QTest::newRow("just above +1SD") << "男" << 48 << 100.0 << 16.61 << QStringLiteral("超重");
        QTest::newRow("on +2SD") << "男" << 48 << 100.0 << 18.1 << QStringLiteral("超重");
        QTest::newRow("just above +2SD") << "男" << 48 << 100.0 << 18.11 << QStringLiteral("肥胖");
        // 100.5 cm: −2SD halfway between 13.4 and 13.7.
        QTest::newRow("100.5 cm, on −2SD") << "男" << 48 << 100.5 << 13.55 << QString();
        // The line is 13.55, so 13.54 lies under it. A classifier that took the row of 100 cm,
        // with 13.4, would find nothing here.
        QTest::newRow("100.5 cm, just below") << "男" << 48 << 100.5 << 13.54 << QStringLiteral("消瘦（中度）");
        // 100.2 cm: 13.4 × 0.8 + 13.7 × 0.2 = 13.46.
        QTest::newRow("100.2 cm, on −2SD") << "男" << 48 << 100.2 << 13.46 << QString();
        QTest::newRow("100.2 cm, just below") << "男" << 48 << 100.2 << 13.45 << QStringLiteral("消瘦（中度）");
        // A girl of 20 months by length: 80 cm, −2SD 8.9.
        QTest::newRow("under two, by length") << "女" << 20 << 80.0 << 8.89 << QStringLiteral("消瘦（中度）");
        // At 80 cm −2SD is 8.9 by length, 9.0 by height: 23 months is still lying, 24 standing.
        QTest::newRow("23 months, by length") << "女" << 23 << 80.0 << 8.95 << QString();
        // The same 80 cm and 8.95 kg as one month earlier. Only the age differs, and with it the
        // table that is used.
        QTest::newRow("24 months, by height") << "女" << 24 << 80.0 << 8.95 << QStringLiteral("消瘦（中度）");
        // A tall boy of 83 months: past the table's last row (130 cm), not judged, and said so.
        QTest::newRow("taller than the table") << "男" << 83 << 132.0 << 28.0 << QStringLiteral("身高 132 cm 超出身高别体重表，消瘦、超重、肥胖没有评估");
    }
    void wastingIndex_weightForHeight()
    {
        QFETCH(QString, sex);
        QFETCH(int, months);
        QFETCH(double, height);
        QFETCH(double, weight);
        QFETCH(QString, result);
        // A Reference of its own with the index switched, built once for all rows. The shared one
        // in classify() keeps BMI-for-age, so the other tests do not depend on whether this one
        // has run.
        static const evaluation::Reference reference = [] {
            evaluation::Reference r = bundled();
            r.index = store::WastingIndex::WeightForHeight;
            return r;
        }();
        evaluation::Classifier classifier(reference, evaluation::parseDate(kCutoff));
        const evaluation::Classification c = classifier.classify({sex, bornMonthsBefore(months), weight, height, {}, {}, {}});
        QVERIFY2(c.faults.isEmpty(), qPrintable(c.faults.join(QLatin1Char('|'))));
        // For a height outside the table the result column holds the remark itself, not findings.
        // None of the findings that need the table may then count as examined, and the remark must
        // reach the result text.
        if (!c.unjudged.isEmpty()) {
            QCOMPARE(c.unjudged.join(QLatin1Char('|')), result);
            QVERIFY(!c.examined[size_t(Finding::Wasted)] && !c.examined[size_t(Finding::Obese)]);
            QVERIFY(c.resultText().contains(result));
            return;
        }
        QStringList found;
        // Collects only the three findings that depend on the index, in this order. Others, such
        // as 低体重 or 生长迟缓, may be present and would not disturb the comparison.
        for (const Finding f : {Finding::Wasted, Finding::Overweight, Finding::Obese}) {
            QVERIFY(c.examined[size_t(f)]);
            if (c.found[size_t(f)])
                found << evaluation::findingTitle(int(f), c.degree[size_t(f)]);
        }
        QCOMPARE(found.join(QStringLiteral("、")), result);
    }

    // A value no child of its age and sex can have is graded by no one (WHO's
    // flags: weight-for-age z below −6 or above +5, height-for-age beyond ±6,
    // BMI-for-age beyond ±5; beyond ±3SD the z-score goes on by the distance
    // between the ±2SD and ±3SD lines). On a limit it is still graded. A boy
    // of 48 months, the published row of that age.
    void implausibleValues_areNotGraded_data()
    {
        QTest::addColumn<double>("weightZ"); // NaN: the weight is set by bmiZ at the median height
        QTest::addColumn<double>("heightZ");
        QTest::addColumn<double>("bmiZ");
        QTest::addColumn<QString>("fault");      // the start of the one fault; empty: none
        QTest::addColumn<QList<bool>>("graded"); // 低体重, 生长迟缓, 消瘦 examined
        const double none = std::nan("");
        // The height is high as well, at +3. The BMI has its own limits, and a weight of +5 on a
        // child of median height could go past them and bring a different fault.
        QTest::newRow("weight on +5") << 5.0 << 3.0 << none << QString() << QList<bool>{true, true, true};
        // The weight is left out of everything that uses it, 低体重 and 消瘦, while 生长迟缓 is still
        // judged from the height. When the height is the wrong one, in the rows below, it is 低体重
        // that remains.
        QTest::newRow("weight above +5") << 5.01 << 3.0 << none << QStringLiteral("体重 ") << QList<bool>{false, true, false};
        QTest::newRow("weight on −6, height on −6") << -6.0 << -6.0 << none << QString() << QList<bool>{true, true, true};
        QTest::newRow("weight below −6") << -6.01 << -6.0 << none << QStringLiteral("体重 ") << QList<bool>{false, true, false};
        QTest::newRow("height above +6") << 0.0 << 6.01 << none << QStringLiteral("身高 ") << QList<bool>{true, false, false};
        QTest::newRow("height below −6") << -6.0 << -6.01 << none << QStringLiteral("身高 ") << QList<bool>{true, false, false};
        // Each value plausible, the BMI they make not: both are taken again.
        QTest::newRow("BMI above +5") << none << 0.0 << 5.02 << QStringLiteral("BMI ") << QList<bool>{false, false, false};
        // The BMI rows stand 0.02 from the limit, not on it. Their BMI is turned into a weight and
        // back, and a row exactly on 5 would hang on floating-point rounding.
        QTest::newRow("BMI just under +5") << none << 0.0 << 4.98 << QString() << QList<bool>{true, true, true};
        QTest::newRow("BMI below −5") << none << 0.0 << -5.02 << QStringLiteral("BMI ") << QList<bool>{false, false, false};
        // The 41.8 only keeps the weight from being derived from bmiZ; the slot then puts in 195
        // by the name of this row, so the name must go on beginning with 195.
        QTest::newRow("195 typed for 19.5") << 41.8 << 0.0 << none << QStringLiteral("体重 195 与年龄、性别不符：年龄别体重 Z 值 +")
                                            << QList<bool>{false, true, false};
    }
    void implausibleValues_areNotGraded()
    {
        QFETCH(double, weightZ);
        QFETCH(double, heightZ);
        QFETCH(double, bmiZ);
        QFETCH(QString, fault);
        QFETCH(QList<bool>, graded);
        const int months = 48;
        // Gives the measure at a z-score, the reverse of what the classifier does. Beyond ±3 it
        // goes on by the width of the last band: with +2SD at 20 and +3SD at 22, z = 5 gives 22 +
        // 2 × 2 = 26. With −2SD at 12 and −3SD at 11, z = −6 gives 11 − 3 × 1 = 8.
        const auto at = [&](const char *file, double z) {
            QList<double> lines;
            for (int l = 0; l < 7; ++l)
                lines << publishedLine(QString::fromLatin1(file), months, l);
            if (z > 3)
                return lines[6] + (z - 3) * (lines[6] - lines[5]);
            if (z < -3)
                return lines[0] + (z + 3) * (lines[1] - lines[0]);
            return lines[3 + int(z)];
        };
        // Worked out first, because a weight that is set by its BMI needs the height.
        const double height = at("boys_height_for_age.csv", heightZ);
        double weight = std::isnan(weightZ) ? at("boys_bmi_for_age.csv", bmiZ) * (height / 100) * (height / 100)
                                            : at("boys_weight_for_age.csv", weightZ);
        if (QByteArray(QTest::currentDataTag()).startsWith("195"))
            weight = 195;
        const evaluation::Classification c = classify({QStringLiteral("男"), bornMonthsBefore(months), weight, height, {}, {}, {}});
        QVERIFY2(c.assessed, qPrintable(c.reason));
        QCOMPARE((QList<bool>{c.examined[size_t(Finding::Underweight)], c.examined[size_t(Finding::Stunted)], c.examined[size_t(Finding::Wasted)]}),
                 graded);
        if (fault.isEmpty()) {
            QVERIFY2(c.faults.isEmpty(), qPrintable(c.faults.join(QLatin1Char('|'))));
            return;
        }
        // One wrong value makes one fault. A weight that is out of reason must not also bring a
        // complaint about the BMI made from it.
        QCOMPARE(c.faults.size(), 1);
        QVERIFY2(c.faults.first().startsWith(fault) && c.faults.first().endsWith(QStringLiteral("请复测")), qPrintable(c.faults.first()));
        // Not printed for parents: the notice names what is taken again.
        QVERIFY(!c.remeasure.isEmpty());
        QVERIFY(c.resultText().contains(c.faults.first()));
        // The bad value must not slip through as a finding either: a weight of 195 would otherwise
        // be a clear case of 肥胖.
        QVERIFY(!c.found[size_t(Finding::Obese)] && !c.found[size_t(Finding::Overweight)]);
    }

    void missingMeasuresAreNotExamined()
    {
        // Weight alone: weight-for-age only; not one of those examined in all.
        const evaluation::Classification weightOnly = classify({QStringLiteral("女"), bornMonthsBefore(40), 8.0, {}, {}, {}, {}});
        QVERIFY(weightOnly.assessed);
        QCOMPARE(weightOnly.resultText(), QStringLiteral("低体重（重度）"));
        QVERIFY(!weightOnly.examinedInAll());
        QVERIFY(!weightOnly.examined[size_t(Finding::Stunted)]);
        QVERIFY(!weightOnly.bmi);
        // No measure at all still counts as assessed: the sex is known and the age is covered.
        // What could not be judged shows in examined, not in assessed.
        const evaluation::Classification nothing = classify({QStringLiteral("女"), bornMonthsBefore(40), {}, {}, {}, {}, {}});
        QVERIFY(nothing.assessed);
        QVERIFY(std::none_of(nothing.examined.begin(), nothing.examined.end(), [](bool e) { return e; }));
    }

    // Ages in completed months at any day of the month: a cut-off in the
    // middle of a month, on its last day, the day before a birthday month.
    void ageInCompletedMonths_data()
    {
        QTest::addColumn<QString>("cutoff");
        QTest::addColumn<int>("months"); // born 2021-5; -1: not assessed
        // The birth date is known only to the month, so a month counts as completed from its first
        // day: 35 on 2024-4-30, 36 on 2024-5-1 and still 36 on 2024-5-31.
        QTest::newRow("the day before the third birthday month") << QStringLiteral("2024-4-30") << 35;
        QTest::newRow("first day of it") << QStringLiteral("2024-5-1") << 36;
        QTest::newRow("mid-month") << QStringLiteral("2024-5-15") << 36;
        QTest::newRow("last day of it") << QStringLiteral("2024-5-31") << 36;
        QTest::newRow("mid-month after") << QStringLiteral("2024-6-14") << 37;
        // From 2021-5 to 2024-2 is 3 × 12 − 3 = 33 months; the day does not enter into it.
        QTest::newRow("leap day") << QStringLiteral("2024-2-29") << 33;
        QTest::newRow("the month before birth") << QStringLiteral("2021-4-30") << -1;
        QTest::newRow("the birth month itself, mid-month") << QStringLiteral("2021-5-20") << 0;
    }
    void ageInCompletedMonths()
    {
        QFETCH(QString, cutoff);
        QFETCH(int, months);
        // The measures stay the same for all ages. 15 kg and 98 cm do not fit a child of 0 months,
        // but an implausible value is only a fault, and the child remains assessed.
        const evaluation::Classification c = classify({QStringLiteral("男"), QStringLiteral("2021-5"), 15.0, 98.0, {}, {}, {}}, cutoff);
        QCOMPARE(c.months, months);
        QCOMPARE(c.assessed, months >= 0);
    }

    // Teeth and hearing are counted among the children checked for them,
    // whatever the growth measures allow; they are findings of their own.
    void teethAndHearing_data()
    {
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QVariant>("teeth"); // none: not checked
        QTest::addColumn<QString>("hearing");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QList<bool>>("examinedFound"); // teeth examined, found, hearing examined, found
        QTest::newRow("not checked") << QStringLiteral("女") << QVariant() << QString() << QString()
                                     << QList<bool>{false, false, false, false};
        QTest::newRow("no decay, passed") << QStringLiteral("女") << QVariant(0) << QStringLiteral("通过") << QString()
                                          << QList<bool>{true, false, true, false};
        QTest::newRow("two decayed, failed") << QStringLiteral("女") << QVariant(2) << QStringLiteral("未通过")
                                             << QStringLiteral("龋齿、听力未通过") << QList<bool>{true, true, true, true};
        QTest::newRow("not assessed for growth") << QStringLiteral("X") << QVariant(1) << QString()
                                                 << QStringLiteral("未评估：性别“X”不是“男”或“女”；龋齿")
                                                 << QList<bool>{true, true, false, false};
    }
    void teethAndHearing()
    {
        QFETCH(QString, sex);
        QFETCH(QVariant, teeth);
        QFETCH(QString, hearing);
        QFETCH(QString, result);
        QFETCH(QList<bool>, examinedFound);
        evaluation::ChildMeasures child{sex, bornMonthsBefore(40), 15.0, 98.0, {}, {}, {}};
        // Set only when the row has a value, because 0 is an answer: a child checked and found
        // without decay is examined, a child without a number is not. For hearing an empty text
        // plays the same part.
        if (teeth.isValid())
            child.check.decayedTeeth = teeth.toInt();
        child.check.hearing = hearing;
        // In the row with sex X the growth reason comes first and 龋齿 follows it, the same form as
        // for blood and eyes.
        const evaluation::Classification c = classify(child);
        QCOMPARE(c.resultText(), result);
        QCOMPARE((QList<bool>{c.examined[size_t(Finding::DecayedTeeth)], c.found[size_t(Finding::DecayedTeeth)],
                              c.examined[size_t(Finding::HearingFailed)], c.found[size_t(Finding::HearingFailed)]}),
                 examinedFound);
    }

    // The checks are read from their own table by 编号, typed texts are
    // read strictly, and the report counts them per class.
    void teethAndHearing_fromTheirTable()
    {
        TempDatabase file;
        file.addChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), bornMonthsBefore(40), 15.0, 98.0},
                          {QStringLiteral("小一班"), QStringLiteral("乙"), QStringLiteral("女"), bornMonthsBefore(40), 15.0, 98.0},
                          {QStringLiteral("小一班"), QStringLiteral("丙"), QStringLiteral("女"), bornMonthsBefore(40), 15.0, 98.0}});
        store::Session session;
        session.open(file.path());
        store::Database &db = *session.database();
        // The ids are the 编号 that the three children get in this new database, in the order they
        // were added. A full-width ３ is read as 3, and 不通过 is stored as 未通过, as the query below
        // shows.
        store::saveChildCheck(db, 1, {store::readDecayedTeeth(QStringLiteral("３")), store::readHearing(QStringLiteral("不通过"))});
        store::saveChildCheck(db, 2, {store::readDecayedTeeth(QStringLiteral("0")), store::readHearing(QStringLiteral("通过"))});
        store::saveChildCheck(db, 3, {store::readDecayedTeeth(QStringLiteral("")), QString()}); // nothing kept
        // The third child has neither answer, so no row is kept for it. A row of empty values
        // would make a child look checked who was not.
        QCOMPARE(file.texts(QStringLiteral("SELECT child_id || ' ' || decayed_teeth || ' ' || hearing FROM child_checks ORDER BY 1")),
                 (QStringList{QStringLiteral("1 3 未通过"), QStringLiteral("2 0 通过")}));
        // One above the range, one below it, one that is not whole and one that is no number: all
        // four get the same message.
        for (const QString &typed : {QStringLiteral("21"), QStringLiteral("-1"), QStringLiteral("2.5"), QStringLiteral("两颗")})
            QVERIFY(failureOf([&] { store::readDecayedTeeth(typed); }).contains(QStringLiteral("不是 0～20 的整数")));
        QVERIFY(failureOf([&] { store::readHearing(QStringLiteral("好")); }).contains(QStringLiteral("不是“通过”或“未通过”")));

        QList<evaluation::FollowUp> listed;
        // The callback gets only children with something to follow up. The second passed both
        // checks and the third had none, so one child is listed.
        const evaluation::HealthReport report = evaluation::makeHealthReport(
            session.children(), evaluation::readReference(db), kCutoff, [&](const evaluation::FollowUp &child) { listed << child; });
        const evaluation::ClassCounts &c = report.total;
        // Two children were checked, one with a finding. The third is in neither denominator,
        // although its growth was assessed.
        QCOMPARE((QList<int>{c.tested[size_t(Finding::DecayedTeeth)], c.found[size_t(Finding::DecayedTeeth)],
                             c.tested[size_t(Finding::HearingFailed)], c.found[size_t(Finding::HearingFailed)]}),
                 (QList<int>{2, 1, 2, 1}));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().result.resultText(), QStringLiteral("龋齿、听力未通过"));
        QCOMPARE(listed.first().check.decayedTeeth, std::optional<int>(3));

        // Looked up in any order, set out of order, removed.
        store::ChildChecks checks;
        // Each id is stored with as many decayed teeth as the id itself, so the text built below
        // shows at once which entry a lookup returned.
        for (const qint64 id : {5, 1, 3, 9})
            checks.set(id, {int(id), id == 3 ? store::kHearingFailed : QString()});
        // Setting an empty check removes the entry, just as saving one keeps no row in the table.
        checks.set(9, {});
        QString found;
        for (const qint64 id : {3, 1, 2, 5, 4, 9, 6, 1, 5})
            found += checks.of(id) ? QString::number(*checks.of(id)->decayedTeeth) + checks.of(id)->hearing : QStringLiteral("-");
        // In the order asked: 3 gives “3未通过”, 1 gives “1”, 2 is missing, 5 gives “5”, then 4, 9
        // and 6 are missing, and 1 and 5 are found again. The 9 was there until it was set empty,
        // so three entries remain.
        QCOMPARE(found, QStringLiteral("3未通过1-5---15"));
        QCOMPARE(checks.size(), size_t(3));
    }

    void rates_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<QString>("text");
        QTest::newRow("an eighth") << 1 << 8 << "12.5";
        QTest::newRow("a third") << 1 << 3 << "33.3";
        QTest::newRow("two thirds") << 2 << 3 << "66.7";
        // 1 of 16 is 6.25 %, a true half at one decimal. It goes up to 6.3, where rounding to the
        // even digit would give 6.2.
        QTest::newRow("half up: 6.25") << 1 << 16 << "6.3";
        QTest::newRow("half up: 0.05") << 1 << 2000 << "0.1";
        QTest::newRow("below half: 0.04") << 1 << 2500 << "0.0";
        QTest::newRow("none") << 0 << 7 << "0.0";
        QTest::newRow("all") << 7 << 7 << "100.0";
        // With nobody tested there is no rate. An empty text keeps that apart from the 0.0 of a
        // group that was tested and had no finding.
        QTest::newRow("no denominator") << 0 << 0 << "";
        QTest::newRow("a district") << 333333 << 1000000 << "33.3";
    }
    void rates()
    {
        QFETCH(int, count);
        QFETCH(int, denominator);
        QFETCH(QString, text);
        QCOMPARE(evaluation::rateText(count, denominator), text);
    }

    // One pass over the view: classes in the class-list order, the total,
    // each finding's own denominator, the follow-up list in the view's order;
    // the view's cursor stays where it was.
    void reportOverTheView()
    {
        TempDatabase file;
        const auto add = [&](const QString &cls, const QString &name, const QString &sex, int months, QVariant weight,
                             QVariant height, QVariant hb, QVariant left, QVariant right) {
            file.exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高, 血色素, 视力左, 视力右) VALUES (?,?,?,?,?,?,?,?,?)"),
                      {cls, name, sex, bornMonthsBefore(months), weight, height, hb, left, right});
        };
        const QString big = QStringLiteral("大一班"), small = QStringLiteral("小一班"), other = QStringLiteral("兴趣班");
        // 甲 and 己 are well. 乙 is too light and has low haemoglobin, 丙 has one weak eye, 丁 has a
        // sex that does not read and no blood or vision value, and 戊 was weighed but not measured.
        // The counts below all follow from these six.
        add(big, QStringLiteral("甲"), QStringLiteral("男"), 66, 20.0, 115.0, QStringLiteral("125"), QStringLiteral("5.0"), QStringLiteral("5.0"));
        add(big, QStringLiteral("乙"), QStringLiteral("女"), 66, 14.0, 115.0, QStringLiteral("105"), QStringLiteral("5.0"), QStringLiteral("5.0"));
        add(small, QStringLiteral("丙"), QStringLiteral("男"), 40, 15.0, 100.0, QVariant(), QStringLiteral("4.5"), QStringLiteral("4.9"));
        add(big, QStringLiteral("丁"), QStringLiteral("M"), 66, 20.0, 115.0, QVariant(), QVariant(), QVariant());
        add(other, QStringLiteral("戊"), QStringLiteral("女"), 50, 16.0, QVariant(), QVariant(), QVariant(), QVariant());
        add(small, QStringLiteral("己"), QStringLiteral("女"), 40, 14.5, 97.0, QStringLiteral("120"), QVariant(), QVariant());

        store::Session session;
        session.open(file.path());
        store::RecordSet &children = session.children();
        // Puts the cursor on a row other than the first, so that a report which went through the
        // view and left the cursor at the start or the end would be noticed.
        children.moveTo(2);
        QList<evaluation::FollowUp> listed;
        const evaluation::HealthReport report = evaluation::makeHealthReport(
            children, evaluation::readReference(*session.database()), kCutoff,
            [&](const evaluation::FollowUp &child) { listed << child; });
        QCOMPARE(children.currentIndex(), 2);

        QStringList classes;
        for (const evaluation::ClassCounts &c : report.classes)
            classes << c.name;
        // 大一班 was added first, yet 小一班 comes before it, and 兴趣班 comes last: neither the order of
        // the rows nor that of the text decides.
        QCOMPARE(classes, (QStringList{small, big, other}));
        const evaluation::ClassCounts &b = report.classes.at(1);
        // 甲, 乙 and 丁 are enrolled. 丁 cannot be assessed and so is not examined, and without a
        // haemoglobin value is not among those tested for it.
        QCOMPARE(b.enrolled, 3);
        QCOMPARE(b.examined, 2);
        QCOMPARE(b.tested[size_t(Finding::Anaemic)], 2);
        QCOMPARE(b.found[size_t(Finding::Anaemic)], 1);
        QCOMPARE(b.found[size_t(Finding::Underweight)], 1);
        const evaluation::ClassCounts &o = report.classes.at(2);
        QCOMPARE(o.examined, 0);
        QCOMPARE(o.tested[size_t(Finding::Underweight)], 1); // weighed, not measured
        // 戊 has no height and therefore no BMI, so 消瘦 was tested on nobody in this class and its
        // rate stays empty.
        QCOMPARE(evaluation::rateText(o.found[size_t(Finding::Wasted)], o.tested[size_t(Finding::Wasted)]), QString());
        QCOMPARE(report.total.enrolled, 6);
        // 甲, 乙, 丙 and 己; 丁 lacks a sex that reads and 戊 a height. Vision was tested for 甲, 乙 and
        // 丙, and only 丙 has the finding.
        QCOMPARE(report.total.examined, 4);
        QCOMPARE(report.total.tested[size_t(Finding::PoorVision)], 3);
        QCOMPARE(report.total.found[size_t(Finding::PoorVision)], 1);

        QStringList names, results;
        for (const evaluation::FollowUp &child : listed) {
            names << child.name;
            results << child.result.resultText();
        }
        // In the order of the view, not that of the classes: 丙 of 小一班 stands between two children
        // of 大一班. 丁 is listed although it has no finding, because it could not be assessed. 戊, who
        // lacks only the height, is not.
        QCOMPARE(names, (QStringList{QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")}));
        QCOMPARE(results.at(1), QStringLiteral("视力低常"));
        QCOMPARE(results.at(2), QStringLiteral("未评估：性别“M”不是“男”或“女”"));
        // Only the two ends are compared. With 14 kg at 115 cm the BMI can add a finding between
        // them.
        QVERIFY(results.at(0).startsWith(QStringLiteral("低体重（")));
        QVERIFY(results.at(0).endsWith(QStringLiteral("贫血（轻度）"))); // 105 g/L
        QCOMPARE(listed.at(1).id, 3);

        // The class filter of the view is the report's.
        children.setFilter(QStringLiteral("班级='小一班'"));
        children.setFiltered(true);
        const evaluation::HealthReport filtered =
            evaluation::makeHealthReport(children, evaluation::readReference(*session.database()), kCutoff, {});
        QCOMPARE(filtered.classes.size(), 1);
        QCOMPARE(filtered.total.enrolled, 2);

        // The date has the right form, but February has no 30th. The report refuses it instead of
        // moving on to the next valid day.
        QCOMPARE(failureOf([&] { evaluation::makeHealthReport(children, evaluation::readReference(*session.database()), QStringLiteral("2024-2-30"), {}); }),
                 QStringLiteral("'2024-2-30' is not a valid date"));
    }

    // A district's statistics from its kindergartens' files, read several at
    // once: a row per file in the order given, each named by its file, and
    // the children to follow up file by file. A file that cannot be read is
    // told as reading it alone tells it, the first such in the order given.
    void reportByDatabase_filesInTheOrderGiven()
    {
        TAVRISK_FILE_ONLY("these are files");
        QTemporaryDir dir;
        QStringList files, expectedRows, expectedChildren;
        // Kindergarten k gets k children, so each row's count tells which file it came from, and a
        // mix-up between files read at the same time would show. The total is 1 + 2 + … + 9 = 45.
        for (int k = 1; k <= 9; ++k) {
            const QString name = QStringLiteral("园%1").arg(k);
            files << dir.filePath(name + QStringLiteral(".db"));
            store::NewDatabase(files.last()).publish();
            store::Database db(files.last());
            // 11.5 kg at 48 months is 低体重 for a boy, so each child is followed up and the list
            // must hold all 45 of them.
            QSqlQuery add = db.prepare(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) VALUES ('小一班', ?, '男', ?, 11.5, 100)"));
            for (int c = 1; c <= k; ++c) { // every one underweight
                const QString child = QStringLiteral("%1-%2").arg(name).arg(c);
                add.bindValue(0, child);
                add.bindValue(1, bornMonthsBefore(48));
                db.exec(add);
                expectedChildren << name + QLatin1Char('|') + child;
            }
            expectedRows << name + QLatin1Char('|') + QString::number(k);
        }
        QStringList rows, children;
        const evaluation::HealthReport district = evaluation::reportByDatabase(
            files, kCutoff, [&](const evaluation::FollowUp &child) { children << child.kindergarten + QLatin1Char('|') + child.name; });
        for (const evaluation::ClassCounts &row : district.classes)
            rows << row.name + QLatin1Char('|') + QString::number(row.enrolled);
        QCOMPARE(rows, expectedRows);
        QCOMPARE(children, expectedChildren);
        QCOMPARE(district.total.enrolled, 45);
        QCOMPARE(district.total.found[size_t(Finding::Underweight)], 45);

        // Named like a database but holding plain text, so it is found out only when it is read.
        QFile text(dir.filePath(QStringLiteral("名单.db")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("班级,姓名\n");
        text.close();
        const QString missing = dir.filePath(QStringLiteral("没有.db"));
        QDir(dir.path()).mkdir(QStringLiteral("again"));
        // A kindergarten is named by its file without the folder, so this copy in another folder
        // has the name 园2 again.
        const QString sameName = dir.filePath(QStringLiteral("again/园2.db"));
        QVERIFY(QFile::copy(files.at(1), sameName));
        const auto failure = [&](const QStringList &databases) {
            return failureOf([&] { evaluation::reportByDatabase(databases, kCutoff, [](const evaluation::FollowUp &) {}); });
        };
        // The message for the file alone is what the mixed lists are compared with. The check
        // after it makes sure that there is one, as two lists without a failure would also be
        // equal.
        const QString notADatabase = failure({text.fileName()});
        QVERIFY(notADatabase != QStringLiteral("(no failure)"));
        // The text file is fifth and the missing one eighth, so the text file has to be told,
        // whichever of them fails first in time. The next check turns the order round.
        QCOMPARE(failure(files.mid(0, 4) + QStringList{text.fileName()} + files.mid(4, 2) + QStringList{missing} + files.mid(6)), notADatabase);
        QCOMPARE(failure(files.mid(0, 6) + QStringList{missing, text.fileName()}), failure({missing}));
        QVERIFY(failure(files + QStringList{sameName}).contains(QStringLiteral("有两个数据库都是园所“园2”")));
        // Stopped by the one the children go to.
        QCOMPARE(failureOf([&] {
                     // An error thrown by the receiver of the children, such as a full disk while
                     // the list is written, ends the report and comes out unchanged.
                     evaluation::reportByDatabase(files, kCutoff, [](const evaluation::FollowUp &child) {
                         if (child.kindergarten == QStringLiteral("园3"))
                             throw store::Error(QStringLiteral("磁盘已满"));
                     });
                 }),
                 QStringLiteral("磁盘已满"));
        // Kindergartens judged by other thresholds or another index are not
        // counted as one: the report would print the first one's as every one's.
        {
            store::Database db(files.at(4));
            QList<store::Threshold> stricter = store::defaultThresholds();
            // Raises the first haemoglobin limit from 110 to 115 in 园5 alone.
            stricter[0].value = 115;
            store::saveThresholds(db, stricter);
        }
        QCOMPARE(failure(files), QStringLiteral("园所“园5”的判定标准（界值表）与前面的园所不同：一份报表只能按一套判定标准，请先统一（体检统计 → 判定标准）"));
        {
            // The thresholds go back to the defaults first; otherwise 园5 would still differ in
            // them, and the message would not have to be about the index.
            store::Database db(files.at(4));
            store::saveThresholds(db, store::defaultThresholds());
            store::saveWastingIndex(db, store::WastingIndex::WeightForHeight);
        }
        QVERIFY(failure(files).startsWith(QStringLiteral("园所“园5”的消瘦、超重、肥胖按身高别体重判定，前面的园所按年龄别BMI")));
        // 园5 on its own may use its other index. The rule is that the files of one report agree,
        // not that they keep the defaults.
        QCOMPARE(failure(files.mid(4, 1)), QStringLiteral("(no failure)"));
    }

    // The thresholds table: checked before anything is kept, and what the report uses.
    void thresholdsTable()
    {
        TempDatabase file;
        // In a district the kindergarten itself may not change the thresholds. The rest of the
        // slot therefore works through the path that thresholdsSetter() gives.
        if (inDistrict()) {
            store::Database kindergarten(file.path());
            QVERIFY(failureOf([&] { store::saveThresholds(kindergarten, store::defaultThresholds()); }).contains(QStringLiteral("不允许")));
        }
        store::Database db(file.thresholdsSetter());
        QCOMPARE(store::readThresholds(db), store::defaultThresholds());

        QList<store::Threshold> overlapping = store::defaultThresholds();
        overlapping[1].fromMonth = 60; // 72-179 now 60-179, over 6-71
        // The message counts from 1, so index 1 is 第 2 行; the row it overlaps is named as well.
        QCOMPARE(failureOf([&] { store::saveThresholds(db, overlapping); }),
                 QStringLiteral("第 2 行：血色素的月龄 60～179 与第 1 行重叠"));
        QList<store::Threshold> tooOld = store::defaultThresholds();
        tooOld[1].toMonth = 180;
        QCOMPARE(failureOf([&] { store::saveThresholds(db, tooOld); }), QStringLiteral("第 2 行：月龄应在 0 到 179 之间，且起始不大于结束"));
        // Neither refused list left a trace: the check comes before the first change to the table.
        QCOMPARE(store::readThresholds(db), store::defaultThresholds());

        // A changed value is the kindergarten's own, dated; the others keep the guidance.
        QList<store::Threshold> stricter = store::defaultThresholds();
        stricter[0].value = 115;
        store::saveThresholds(db, stricter);
        const QList<store::Threshold> saved = store::readThresholds(db);
        // Only row 0 differs from the defaults, so the other rows must come back whole, with their
        // sources.
        QCOMPARE(saved.mid(1), stricter.mid(1));
        QCOMPARE(saved.at(0).value, 115.0);
        QCOMPARE(saved.at(0).source, QStringLiteral("本园设定（%1）").arg(QDate::currentDate().toString(Qt::ISODate)));
        // Saving what was read must not count as a change, or each save of the page would move the
        // date.
        store::saveThresholds(db, saved); // saved again unchanged: the date it was set stays
        QCOMPARE(store::readThresholds(db), saved);
        stricter[0].value = 110; // back to the default: its guidance again
        store::saveThresholds(db, stricter);
        QCOMPARE(store::readThresholds(db), store::defaultThresholds());
        stricter[0].value = 115;
        store::saveThresholds(db, stricter);
        const evaluation::Reference reference = evaluation::readReference(db);
        evaluation::Classifier classifier(reference, evaluation::parseDate(kCutoff));
        // 112 lies between the default 110 and the new 115, so it is a finding only if the saved
        // value is used. Weight and height are missing, which does not matter to the blood.
        const evaluation::Classification c =
            classifier.classify({QStringLiteral("男"), bornMonthsBefore(40), {}, {}, QStringLiteral("112"), {}, {}});
        QCOMPARE(c.resultText(), QStringLiteral("贫血（轻度）"));

        // Changed by another route than the page (a SQLite tool, psql), a
        // value keeps no guidance's words: it is the kindergarten's own.
        store::saveThresholds(db, store::defaultThresholds());
        // Changes only the value and leaves the source column as it is. Reading has to notice that
        // the row no longer matches its guidance.
        file.exec(QStringLiteral("UPDATE thresholds SET value = 115 WHERE measure = 'haemoglobin' AND from_month = 6"));
        file.exec(QStringLiteral("UPDATE thresholds SET to_month = 58 WHERE measure = 'vision' AND from_month = 48"));
        const QList<store::Threshold> changed = store::readThresholds(db);
        QCOMPARE(changed.at(0).value, 115.0);
        // Without a date, unlike the value saved through the program: for a change made in the
        // table itself no date is known.
        QCOMPARE(changed.at(0).source, QStringLiteral("本园设定"));
        QCOMPARE(changed.at(1).source, store::defaultThresholds().at(1).source);
        const QString visionLines = [&] {
            QStringList sources;
            for (const store::Threshold &t : changed)
                sources << t.source;
            return sources.join(u'|');
        }();
        // One for the haemoglobin row and one for the vision row whose months were changed. The
        // sources of the other rows must not speak of 本园设定.
        QCOMPARE(visionLines.count(QStringLiteral("本园设定")), 2);
    }

    // A database of the previous version gains the thresholds when opened for writing.
    void olderDatabaseGainsTheThresholds()
    {
        TAVRISK_NOT_IN_DISTRICT("a district's tables are upgraded by its owner");
        TempDatabase file;
        // Makes a current database look older: the table goes, and the stored version is set back,
        // as that is what tells open() to upgrade.
        file.exec(QStringLiteral("DROP TABLE thresholds"));
        file.exec(QStringLiteral("UPDATE meta SET value = '2' WHERE key = 'schema_version'"));
        store::Session session;
        session.open(file.path());
        QCOMPARE(file.texts(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")), QStringList{QString::number(store::schema::kVersion)});
        QCOMPARE(store::readThresholds(*session.database()), store::defaultThresholds());
    }

    // A database of version 3 gains the teeth and hearing table and the
    // notice's words when opened for writing; opened only for reading it is
    // left as it is and reads as having no checks and the program's words.
    void version3Database_gainsChecksAndWords()
    {
        TAVRISK_FILE_ONLY("an older database is a file");
        // Each turn builds a new database, so the one opened for writing does not start from what
        // the other left.
        for (const bool readOnly : {true, false}) {
            TempDatabase file;
            file.exec(QStringLiteral("DROP TABLE child_checks"));
            file.exec(QStringLiteral("DROP TABLE finding_words"));
            file.exec(QStringLiteral("UPDATE meta SET value = '3' WHERE key = 'schema_version'"));
            file.addChildren({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), bornMonthsBefore(40), 15.0, 98.0}});
            store::Session session;
            session.open(file.path(), readOnly);
            store::Database &db = *session.database();
            // Expected in both turns. After an upgrade the tables are there; opened only for
            // reading they are missing, and the readers must answer with the defaults and an empty
            // list instead of an error.
            QCOMPARE(store::readFindingWords(db), store::defaultFindingWords());
            QVERIFY(store::readChildChecks(db).empty());
            // The report has to work without the table of checks too, with nobody counted as
            // tested for teeth.
            const evaluation::HealthReport report = evaluation::makeHealthReport(session.children(), evaluation::readReference(db), kCutoff, {});
            QCOMPARE(report.total.tested[size_t(Finding::DecayedTeeth)], 0);
            // Reading only must not write: the version stays 3, and the next query shows that
            // neither table was created. Opened for writing, the version is the present one and
            // both tables exist.
            QCOMPARE(file.texts(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'")),
                     QStringList{readOnly ? QStringLiteral("3") : QString::number(store::schema::kVersion)});
            QCOMPARE(file.texts(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('child_checks', 'finding_words')")),
                     QStringList{readOnly ? QStringLiteral("0") : QStringLiteral("2")});
        }
    }
};

// Runs the class without a graphical application, so no display is needed. The .moc file is
// included below because a class with Q_OBJECT is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(ReportTest)
#include "tst_report.moc"
