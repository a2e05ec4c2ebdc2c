#include "support.h"
#include "workbookreader.h"

#include "output/report.h"
#include "store/childchecks.h"
#include "store/records/session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

const QString kCutoff = QStringLiteral("2024-12-1");

// A workbook cell as the CSV writes it: numbers in the report's own form.
QString asCsvField(const QJsonValue &cell, const QString &title)
{
    if (cell.isNull())
        return QString();
    if (!cell.isDouble())
        return cell.toString();
    const bool oneDecimal = title.endsWith(QStringLiteral("率")) || title.endsWith(QStringLiteral("率（%）")) || title == QStringLiteral("视力左")
                            || title == QStringLiteral("视力右");
    if (title == QStringLiteral("BMI") || title.contains(QStringLiteral("中位数")))
        return QString::number(cell.toDouble(), 'f', 2);
    return oneDecimal ? QString::number(cell.toDouble(), 'f', 1) : QString::number(cell.toDouble());
}

// A sheet's row as the CSV writes it, cell by cell under its titles.
QString asCsvRow(const QJsonArray &row, const QStringList &titles)
{
    QStringList cells;
    for (qsizetype c = 0; c < titles.size(); ++c)
        cells << asCsvField(row.at(c), titles.at(c));
    return cells.join(QLatin1Char(','));
}

// A PDF's text as pdftotext lays it out, blanks run together; empty where it cannot be read.
QString pdfText(const QString &path)
{
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!reader.waitForFinished(60000))
        return {};
    return QString::fromUtf8(reader.readAllStandardOutput()).simplified();
}

} // namespace

class ReportFilesTest : public QObject
{
    Q_OBJECT

    TempDatabase m_file;
    std::unique_ptr<store::Session> m_session;
    evaluation::HealthReport m_report;
    QList<evaluation::FollowUp> m_children;

    void add(const QString &cls, const QString &name, const QString &sex, const QString &birth, QVariant weight,
             QVariant height, QVariant hb, QVariant left, QVariant right)
    {
        m_file.exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高, 血色素, 视力左, 视力右) VALUES (?,?,?,?,?,?,?,?,?)"),
                    {cls, name, sex, birth, weight, height, hb, left, right});
    }

private slots:
    void initTestCase()
    {
        add(QStringLiteral("中一班"), QStringLiteral("王,小明"), QStringLiteral("男"), QStringLiteral("2020-3"), 14.0, 98.0,
            QStringLiteral("105"), QStringLiteral("4.6"), QStringLiteral("5.0"));
        add(QStringLiteral("中一班"), QStringLiteral("李\"贝贝\""), QStringLiteral("女"), QStringLiteral("2020-8"), 17.0, 105.0,
            QStringLiteral("121"), QStringLiteral("5.0"), QStringLiteral("5.0"));
        add(QStringLiteral("小一班"), QStringLiteral("赵一"), QStringLiteral("女"), QStringLiteral("2021-5"), 22.5, 100.0,
            QStringLiteral("118"), QStringLiteral("4.9"), QStringLiteral("4.9"));
        add(QStringLiteral("小一班"), QStringLiteral("钱二"), QStringLiteral("X"), QStringLiteral("2021-5"), 15.0, 100.0, QVariant(),
            QVariant(), QVariant());
        add(QStringLiteral("小一班"), QStringLiteral("孙三"), QStringLiteral("男"), QStringLiteral("2021-5"), QStringLiteral("十五"),
            100.0, QVariant(), QVariant(), QVariant());
        m_session = std::make_unique<store::Session>();
        m_session->open(m_file.path());
        m_report = evaluation::makeHealthReport(m_session->children(), evaluation::readReference(*m_session->database()), kCutoff,
                                                [&](const evaluation::FollowUp &child) { m_children << child; });
    }

    void csvIsRfc4180WithFixedTitles()
    {
        const QString text = output::statisticsCsv(m_report);
        QVERIFY(text.endsWith(QStringLiteral("\r\n")));
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
        const QList<QStringList> rows = parseCsv(text);
        QCOMPARE(rows.first().join(QLatin1Char(',')),
                 QStringLiteral("班级,在册人数,体检人数,体检率,低体重,低体重率,生长迟缓,生长迟缓率,消瘦,消瘦率,超重,超重率,肥胖,肥胖率,"
                                "血检人数,贫血,贫血率,视力检查人数,视力低常,视力低常率,"
                                // Added after the titles scripts know by name.
                                "龋齿检查人数,龋齿人数,患龋率,听力筛查人数,听力未通过,听力未通过率"));
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(1).first(), QStringLiteral("小一班"));
        QCOMPARE(rows.at(1).mid(1, 3), (QStringList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("33.3")}));
        QCOMPARE(rows.at(3).first(), QStringLiteral("合计"));
        QCOMPARE(rows.at(3).mid(1, 3), (QStringList{QStringLiteral("5"), QStringLiteral("3"), QStringLiteral("60.0")}));

        QString list = output::csvRecord(output::followUpTitles());
        for (const evaluation::FollowUp &child : m_children)
            list += output::csvRecord(output::followUpRow(child));
        const QList<QStringList> records = parseCsv(list);
        QCOMPARE(records.first().join(QLatin1Char(',')), QStringLiteral("编号,班级,姓名,性别,出生年月,月龄,体重,身高,BMI,血色素,视力左,视力右,结果,与上次相比,龋齿数,听力"));
        QStringList names;
        for (const QStringList &r : records.mid(1))
            names << r.at(2);
        // 李"贝贝" has no finding and is not listed; the quote and comma survive.
        QCOMPARE(names, (QStringList{QStringLiteral("王,小明"), QStringLiteral("赵一"), QStringLiteral("钱二"), QStringLiteral("孙三")}));
        QCOMPARE(records.at(1).mid(5, 8), (QStringList{QStringLiteral("57"), QStringLiteral("14"), QStringLiteral("98"), QStringLiteral("14.58"),
                                                       QStringLiteral("105"), QStringLiteral("4.6"), QStringLiteral("5.0"),
                                                       QStringLiteral("低体重（中度）、生长迟缓（中度）、贫血（轻度）、视力低常")}));
        QCOMPARE(records.at(3).at(12), QStringLiteral("未评估：性别“X”不是“男”或“女”"));
        QCOMPARE(records.at(4).at(12), QStringLiteral("体重“十五”不是数字，这一项未评估"));
    }

    // A text a spreadsheet would run as a formula goes out behind an
    // apostrophe; numbers, also negative ones, stay numbers.
    void csv_formulaLikeTexts_defused_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("equals") << QVariant(QStringLiteral("=1+1")) << QStringLiteral("'=1+1");
        QTest::newRow("plus") << QVariant(QStringLiteral("+86 138")) << QStringLiteral("'+86 138");
        QTest::newRow("minus") << QVariant(QStringLiteral("-2+3")) << QStringLiteral("'-2+3");
        QTest::newRow("at") << QVariant(QStringLiteral("@SUM(A1)")) << QStringLiteral("'@SUM(A1)");
        QTest::newRow("tab") << QVariant(QStringLiteral("\t=1")) << QStringLiteral("'\t=1");
        QTest::newRow("carriage return") << QVariant(QStringLiteral("\r=1")) << QStringLiteral("'\r=1");
        QTest::newRow("a name") << QVariant(QStringLiteral("王=小明")) << QStringLiteral("王=小明");
        QTest::newRow("negative number") << QVariant(-0.5) << QStringLiteral("-0.5");
    }
    void csv_formulaLikeTexts_defused()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, field);
        const QList<QStringList> records = parseCsv(output::csvRecord(output::CellRow{{value, -1}, {QStringLiteral("x"), -1}}));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first(), (QStringList{field, QStringLiteral("x")}));
    }

    // A PDF that the disk cut short is told from a whole one.
    void pdfCutShort_refused_data()
    {
        QTest::addColumn<int>("cut"); // bytes taken off the end; -1: all but the header
        QTest::newRow("whole") << 0;
        QTest::newRow("last bytes") << 8;
        QTest::newRow("half") << -2;
        QTest::newRow("header only") << -1;
    }
    void pdfCutShort_refused()
    {
        QFETCH(int, cut);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("体检统计.pdf"));
        output::writeReportPdf(m_report, m_children, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        QVERIFY(file.resize(cut == -1 ? 8 : cut == -2 ? size / 2 : size - cut));
        file.close();
        const QString failure = failureOf([&] { output::checkPdfComplete(path, path); });
        if (cut == 0)
            QCOMPARE(failure, QStringLiteral("(no failure)"));
        else
            QVERIFY2(failure.contains(QStringLiteral("没有写完整")), qPrintable(failure));
    }

    // A list longer than the printable report holds is refused before any
    // file is made, never printed short.
    void pdfTooLong_refused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("体检统计.pdf"));
        QList<evaluation::FollowUp> many(output::kMostChildrenInPdf + 1, m_children.first());
        const QString failure = failureOf([&] { output::writeReportPdf(m_report, many, path); });
        QVERIFY2(failure.contains(QStringLiteral("最多列 %1 名").arg(output::kMostChildrenInPdf)), qPrintable(failure));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // The workbook holds what the CSV holds, numbers as numbers, under a title line.
    void workbookAgreesWithTheCsv()
    {
        if (!haveWorkbookReader())
            TAVRISK_NEEDS("python3 with openpyxl is missing (scripts/setup installs it): the workbook cannot be read back");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("体检 统计.xlsx"));
        output::writeReportWorkbook(m_report, m_children, path);
        const QJsonObject book = readWorkbook(path);
        QCOMPARE(book.value(QStringLiteral("sheets")).toArray(),
                 (QJsonArray{QStringLiteral("体检统计"), QStringLiteral("需随访儿童"), QStringLiteral("生长情况")}));

        struct Sheet
        {
            QString name;
            QString csv;
            QStringList titles;
        };
        QString list = output::csvRecord(output::followUpTitles());
        for (const evaluation::FollowUp &child : m_children)
            list += output::csvRecord(output::followUpRow(child));
        for (const Sheet &sheet : {Sheet{QStringLiteral("体检统计"), output::statisticsCsv(m_report), output::statisticsTitles()},
                                   Sheet{QStringLiteral("需随访儿童"), list, output::followUpTitles()},
                                   Sheet{QStringLiteral("生长情况"), output::growthCsv(m_report), output::growthTitles()}}) {
            const QJsonArray rows = sheetRows(book, sheet.name);
            // Above the table's titles: the title and the heading, a line
            // over the table's width going on as many rows as it needs.
            qsizetype header = 0;
            QString above;
            for (; header < rows.size() && rows.at(header).toArray().at(0).toString() != sheet.titles.first(); ++header)
                above += rows.at(header).toArray().at(0).toString();
            QVERIFY2(above.startsWith(output::reportTitle(m_report)), qPrintable(above));
            QVERIFY(above.contains(QStringLiteral("幼儿园：__________　体检日期：2024-12-1　体检单位（医生）：__________　填表人：__________")));
            const QList<QStringList> expected = parseCsv(sheet.csv);
            for (qsizetype r = 0; r < expected.size(); ++r) {
                const QJsonArray cells = rows.at(r + header).toArray();
                QStringList got;
                for (qsizetype c = 0; c < expected.at(r).size(); ++c)
                    got << asCsvField(cells.at(c), sheet.titles.at(c));
                QCOMPARE(got, expected.at(r));
            }
            QString below;
            for (qsizetype r = header + expected.size(); r < rows.size(); ++r)
                below += rows.at(r).toArray().at(0).toString();
            QVERIFY2(below.endsWith(output::signatureLine()), qPrintable(below));
        }
        const QJsonArray total = sheetRows(book, QStringLiteral("体检统计")).at(5).toArray();
        QCOMPARE(total.at(0).toString(), QStringLiteral("合计"));
        QVERIFY(total.at(1).isDouble());
        QVERIFY(total.at(3).isDouble());
    }

    // The workbook prints as it looks: A4 across, the class table one page
    // wide, the heading and the table's titles on every page of a long list,
    // lines to sign at the end.
    void workbookPrintsAsItLooks()
    {
        if (!haveLibreOffice())
            TAVRISK_NEEDS("LibreOffice is missing (scripts/setup installs libreoffice-calc-nogui): the workbook cannot be printed");
        QList<evaluation::FollowUp> many;
        for (int i = 0; i < 40; ++i)
            many += m_children;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("体检统计.xlsx"));
        output::writeReportWorkbook(m_report, many, path);
        const PrintedWorkbook printed = printWorkbook(path);
        QVERIFY2(printed.pageSize.endsWith(QStringLiteral("(A4)")), qPrintable(printed.pageSize));
        const QStringList size = printed.pageSize.split(QLatin1Char(' '));
        QVERIFY2(size.at(0).toDouble() > size.at(2).toDouble(), qPrintable(printed.pageSize)); // across
        QVERIFY2(printed.pages.size() >= 3, qPrintable(QString::number(printed.pages.size())));
        // One page wide: the total's row stands whole on the first page, and
        // so does the threshold text, line by line.
        QStringList total;
        for (const output::Cell &cell : output::classTableRow(m_report.total)) {
            if (!cell.text().isEmpty())
                total << cell.text();
        }
        QVERIFY2(printed.pages.first().simplified().contains(total.join(QLatin1Char(' '))), qPrintable(printed.pages.first()));
        const QString first = printed.pages.first().simplified().remove(QLatin1Char(' '));
        for (const QString &line : output::thresholdLines(m_report))
            QVERIFY2(first.contains(QString(line).remove(QLatin1Char(' '))), qPrintable(line));
        // The list's pages, then the growth table's.
        QVERIFY2(printed.pages.last().simplified().remove(QLatin1Char(' ')).contains(output::growthNote().left(12)), qPrintable(printed.pages.last()));
        for (const QString &page : printed.pages.mid(1, printed.pages.size() - 2)) {
            const QString text = page.simplified().remove(QLatin1Char(' '));
            QVERIFY2(text.contains(QStringLiteral("体检日期：2024-12-1")), qPrintable(page));
            for (const QString &title : {QStringLiteral("编号"), QStringLiteral("姓名"), QStringLiteral("结果"), QStringLiteral("听力")})
                QVERIFY2(text.contains(title), qPrintable(title + QStringLiteral(" missing on a page:\n") + page));
        }
        QVERIFY(printed.pages.last().simplified().remove(QLatin1Char(' ')).contains(output::signatureLine().remove(QChar(0x3000))));
    }

    // One class whose findings have their own denominators (only some
    // children blood-tested, vision-tested, teeth-checked, hearing-screened),
    // against counts worked out by hand, in the CSV, the workbook and the
    // PDF; the workbook's measures are numbers.
    void classTable_byHand_inEveryFormat()
    {
        TempDatabase file;
        const auto add = [&](const char *name, QVariant weight, QVariant height, QVariant hb, QVariant left, QVariant right) {
            file.exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高, 血色素, 视力左, 视力右) VALUES ('中一班',?,'男','2020-12',?,?,?,?,?)"),
                      {QString::fromUtf8(name), weight, height, hb, left, right});
        };
        // 48 months at 2024-12-1; weights and heights near the median.
        add("甲\"小,明\"", 16.5, 103.0, QStringLiteral("100"), QStringLiteral("5.0"), QStringLiteral("5.0"));
        add("乙", 16.0, 102.0, QVariant(), QVariant(), QVariant());
        add("丙", 17.0, 104.0, QStringLiteral("120"), QVariant(), QVariant());
        add("丁", QVariant(), 100.0, QVariant(), QVariant(), QVariant());
        store::Session session;
        session.open(file.path());
        store::saveChildCheck(*session.database(), 1, {2, store::kHearingFailed});
        store::saveChildCheck(*session.database(), 2, {0, {}});
        QList<evaluation::FollowUp> listed;
        const evaluation::HealthReport report = evaluation::makeHealthReport(
            session.children(), evaluation::readReference(*session.database(), kCutoff), kCutoff,
            [&](const evaluation::FollowUp &child) { listed << child; });

        // 在册 4, 体检 3 (丁 has no weight): 75.0; no growth finding; 血检 2 (甲, 丙),
        // 贫血 1: 50.0 (not 1 of 3); 视力 1 (甲): 0.0; 龋齿 checked 2, 1 decayed:
        // 50.0; hearing screened 1, failed 1: 100.0.
        const QString byHand = QStringLiteral("中一班,4,3,75.0,0,0.0,0,0.0,0,0.0,0,0.0,0,0.0,2,1,50.0,1,0,0.0,2,1,50.0,1,1,100.0");
        const QList<QStringList> csv = parseCsv(output::statisticsCsv(report));
        QCOMPARE(csv.at(1).join(QLatin1Char(',')), byHand);
        QCOMPARE(csv.at(2).join(QLatin1Char(',')), QStringLiteral("合计") + byHand.mid(3));

        QTemporaryDir dir;
        if (!haveWorkbookReader())
            TAVRISK_NEEDS("python3 with openpyxl is missing (scripts/setup installs it): the workbook cannot be read back");
        const QString workbook = dir.filePath(QStringLiteral("r.xlsx"));
        output::writeReportWorkbook(report, listed, workbook);
        const QJsonObject book = readWorkbook(workbook);
        const QJsonArray row = sheetRows(book, QStringLiteral("体检统计")).at(3).toArray();
        QCOMPARE(asCsvRow(row, output::classTableTitles()), byHand + QStringLiteral(",0,0,0,0")); // and no 重度, no 中重度贫血
        // 甲 to follow up, his name with a quote and a comma whole in the CSV;
        // BMI, 血色素 and both eyes are numbers in the sheet.
        QCOMPARE(listed.size(), 1);
        const QString name = QStringLiteral("甲\"小,明\"");
        const QList<QStringList> list = parseCsv(output::csvRecord(output::followUpTitles()) + output::csvRecord(output::followUpRow(listed.first())));
        QCOMPARE(list.at(1).at(2), name);
        QCOMPARE(list.at(1).size(), output::followUpTitles().size());
        const QJsonArray child = sheetRows(book, QStringLiteral("需随访儿童")).at(3).toArray();
        for (const QString &title : {QStringLiteral("BMI"), QStringLiteral("血色素"), QStringLiteral("视力左"), QStringLiteral("视力右"),
                                     QStringLiteral("龋齿数")})
            QVERIFY2(child.at(output::followUpTitles().indexOf(title)).isDouble(), qPrintable(title));
        QCOMPARE(child.at(output::followUpTitles().indexOf(QStringLiteral("血色素"))).toDouble(), 100.0);
        QCOMPARE(child.at(2).toString(), name);

        if (!programWorks(QStringLiteral("pdftotext"), {QStringLiteral("-v")}))
            TAVRISK_NEEDS("pdftotext is missing (scripts/setup installs poppler-utils): the PDF cannot be read back");
        const QString pdf = dir.filePath(QStringLiteral("r.pdf"));
        output::writeReportPdf(report, listed, pdf);
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("中一班 4 3 75.0 0 0.0 0 0.0 0 0.0 0 0.0 0 0.0 0 0 0")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("中一班 2 1 50.0 1 0 0.0 2 1 50.0 1 1 100.0")), qPrintable(text));
    }

    // Growth since the check-up kept before, worked out by hand, alike in the
    // CSV, the workbook and the PDF.
    void growth_byHand_inEveryFormat()
    {
        TempDatabase file;
        file.addChildren({{QStringLiteral("中一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2020-12"), 16.0, 103.0},
                          {QStringLiteral("中一班"), QStringLiteral("乙"), QStringLiteral("男"), QStringLiteral("2020-12"), 15.9, 102.0},
                          {QStringLiteral("中一班"), QStringLiteral("丙"), QStringLiteral("男"), QStringLiteral("2020-12"), 16.5, 104.0}});
        file.exec(QStringLiteral("INSERT INTO checkups (child_id, date, weight, height) VALUES (1, '2024-09-01', 15.0, 100), (2, '2024-09-01', 16.0, 102)"));
        store::Session session;
        session.open(file.path());
        QList<evaluation::FollowUp> listed;
        const evaluation::HealthReport report = evaluation::makeHealthReport(
            session.children(), evaluation::readReference(*session.database(), kCutoff), kCutoff,
            [&](const evaluation::FollowUp &child) { listed << child; });
        // 91 days: 甲 +3.0 cm and +1.0 kg (1.00 cm and 0.33 kg a month), 乙
        // +0.0 cm and -0.1 kg (0.00 and -0.03); 丙 was not kept before. The
        // medians of two are the means of the two.
        const QString byHand = QStringLiteral("中一班,3,2,1,50.0,1,50.0,0.50,0.15");
        const QList<QStringList> csv = parseCsv(output::growthCsv(report));
        QCOMPARE(csv.at(0), output::growthTitles());
        QCOMPARE(csv.at(1).join(QLatin1Char(',')), byHand);
        QCOMPARE(csv.at(2).join(QLatin1Char(',')), QStringLiteral("合计") + byHand.mid(3));

        QTemporaryDir dir;
        if (!haveWorkbookReader())
            TAVRISK_NEEDS("python3 with openpyxl is missing (scripts/setup installs it): the workbook cannot be read back");
        const QString workbook = dir.filePath(QStringLiteral("g.xlsx"));
        output::writeReportWorkbook(report, listed, workbook);
        const QJsonArray rows = sheetRows(readWorkbook(workbook), QStringLiteral("生长情况"));
        QJsonArray row;
        for (qsizetype r = 0; r < rows.size() && row.isEmpty(); ++r) {
            if (rows.at(r).toArray().at(0).toString() == QStringLiteral("中一班"))
                row = rows.at(r).toArray();
        }
        QCOMPARE(asCsvRow(row, output::growthTitles()), byHand);

        if (!programWorks(QStringLiteral("pdftotext"), {QStringLiteral("-v")}))
            TAVRISK_NEEDS("pdftotext is missing (scripts/setup installs poppler-utils): the PDF cannot be read back");
        const QString pdf = dir.filePath(QStringLiteral("g.pdf"));
        output::writeReportPdf(report, listed, pdf);
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("中一班 3 2 1 50.0 1 50.0 0.50 0.15")), qPrintable(text));
    }

    // The PDF's text, read back, holds the title, the thresholds, every class
    // row and every child to follow up; its Chinese font is embedded.
    void pdfAgreesWithTheCsv()
    {
        if (!programWorks(QStringLiteral("pdftotext"), {QStringLiteral("-v")}))
            TAVRISK_NEEDS("pdftotext is missing (scripts/setup installs poppler-utils): the PDF cannot be read back");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("体检统计.pdf"));
        output::writeReportPdf(m_report, m_children, path);
        QProcess reader;
        reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(reader.waitForFinished(60000));
        const QString text = QString::fromUtf8(reader.readAllStandardOutput());
        QVERIFY2(text.contains(QStringLiteral("儿童健康检查统计")), qPrintable(text));
        QVERIFY(text.contains(kCutoff));
        QVERIFY(text.contains(QStringLiteral("《儿童营养性疾病管理技术规范》")));
        const auto words = [](const QString &line) { return line.simplified(); };
        // The class table stands in two parts on paper; every column is in one.
        const QList<QList<int>> sections = output::classTableSections();
        QList<int> shown;
        for (const QList<int> &section : sections)
            shown += section;
        std::sort(shown.begin(), shown.end());
        shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
        QCOMPARE(shown.size(), output::classTableTitles().size());
        QList<evaluation::ClassCounts> classes = m_report.classes;
        classes << m_report.total;
        for (const evaluation::ClassCounts &counts : classes) {
            const output::CellRow row = output::classTableRow(counts);
            for (const QList<int> &section : sections) {
                QStringList nonEmpty;
                for (int p : section) {
                    if (!row.at(p).text().isEmpty())
                        nonEmpty << row.at(p).text();
                }
                QVERIFY2(words(text).contains(nonEmpty.join(QLatin1Char(' '))), qPrintable(nonEmpty.join(QLatin1Char(' '))));
            }
        }
        QVERIFY(words(text).contains(output::signatureLine().simplified()));
        for (const evaluation::FollowUp &child : m_children) {
            QVERIFY2(text.contains(child.name), qPrintable(child.name));
            QVERIFY2(words(text).contains(child.result.resultText()), qPrintable(child.result.resultText()));
        }
        QProcess fonts;
        fonts.start(QStringLiteral("pdffonts"), {path});
        QVERIFY(fonts.waitForFinished(60000));
        const QStringList fontLines = QString::fromUtf8(fonts.readAllStandardOutput()).split(QLatin1Char('\n')).mid(2);
        QVERIFY(!fontLines.first().isEmpty());
        for (const QString &line : fontLines) {
            if (!line.isEmpty())
                QVERIFY2(line.simplified().split(QLatin1Char(' ')).contains(QStringLiteral("yes")), qPrintable(line));
        }
    }
};

QTEST_MAIN(ReportFilesTest)
#include "tst_reportfiles.moc"
