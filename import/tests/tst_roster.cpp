// Class lists brought in from spreadsheets: files made by real writers
// (openpyxl, LibreOffice, iconv), the values as people type them, the
// matching with the children kept, and hostile files.
#include "import/rosterimport.h"
#include "import/rostervalues.h"
#include "evaluation/report.h"
#include "output/listing.h"
#include "output/workbook.h"
#include "store/childids.h"
#include "store/base/values.h"
#include "store/records/session.h"

#include "rostertest.h"
#include "testsupport/support.h"
#include "testsupport/workbookreader.h"

#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

using import::Cell;
using import::RosterOptions;
using store::RosterField;
using testsupport::TempDatabase;

Q_DECLARE_METATYPE(import::Cell)

namespace {

// Runs a python script with openpyxl; the arguments follow the script.
bool python(const QString &script, const QStringList &arguments = {})
{
    QProcess p;
    p.start(testsupport::workbookPython(), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning("python failed: %s", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool run(const QString &program, const QStringList &arguments, const QString &outputFile = {})
{
    QProcess p;
    if (!outputFile.isEmpty())
        p.setStandardOutputFile(outputFile);
    p.start(program, arguments);
    return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

Cell text(const QString &t)
{
    return Cell{Cell::Kind::Text, t, 0, {}};
}

Cell text(const char *t)
{
    return text(QString::fromUtf8(t));
}

QVariant v(const char *t)
{
    return QString::fromUtf8(t);
}

Cell number(double n)
{
    return Cell{Cell::Kind::Number, {}, n, {}};
}

// The same three children in every kind of file below.
const QByteArray kList = QStringLiteral("2024年秋季小一班花名册,,,,,\n"
                                        "班级,姓名,性别,出生日期,体重(kg),身高/cm,血红蛋白\n"
                                        "小一班,张 三,男,2021/3/15,18.5,105,120\n"
                                        "小一班,李四,女,2021-04-02,16.2,99.5,\n"
                                        "小一班,Anna Li,女,2021-05-30,,,\n")
                             .toUtf8();
const QStringList kChildren{QStringLiteral("小一班,张三,男,2021-3,,,18.5,105,120"), QStringLiteral("小一班,李四,女,2021-4,,,16.2,99.5,"),
                            QStringLiteral("小一班,Anna Li,女,2021-5,,,,,")};

} // namespace

class TestRoster : public QObject
{
    Q_OBJECT

private slots:
    void values_data();
    void values();
    void birthMonthsAgainstToday_data();
    void birthMonthsAgainstToday();
    void whatIsKeptTheReportReads_data();
    void whatIsKeptTheReportReads();
    void columns_data();
    void columns();
    void fileKinds_data();
    void fileKinds();
    void textEncodings_data();
    void textEncodings();
    void workbookCells();
    void exportedWorkbookComesBack();
    void hostileFiles_data();
    void hostileFiles();
    void formulaLikeNamesStayText();

private:
    QTemporaryDir m_dir;
};

void TestRoster::values_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QVariant>("expected"); // a null QVariant: refused
    const int birth = int(RosterField::Birth), sex = int(RosterField::Sex), weight = int(RosterField::Weight),
              height = int(RosterField::Height), hb = int(RosterField::Haemoglobin), vision = int(RosterField::VisionLeft),
              name = int(RosterField::Name), day = int(RosterField::MeasuredOn);
    const QVariant none;
    QTest::newRow("birth iso") << birth << text("2021-03-15") << false << v("2021-3");
    QTest::newRow("birth slashes") << birth << text("2021/3/15") << false << v("2021-3");
    QTest::newRow("birth dotted month") << birth << text("2021.3") << false << v("2021-3");
    QTest::newRow("birth dotted october") << birth << text("2021.10") << false << v("2021-10");
    QTest::newRow("birth chinese") << birth << text("2021年3月") << false << v("2021-3");
    QTest::newRow("birth chinese day") << birth << text("2021年12月5日") << false << v("2021-12");
    QTest::newRow("birth digits") << birth << text("20210315") << false << v("2021-3");
    QTest::newRow("birth full width") << birth << text(QStringLiteral("２０２１－０３")) << false << v("2021-3");
    QTest::newRow("birth with time") << birth << text("2021-03-15 00:00:00") << false << v("2021-3");
    QTest::newRow("birth date cell") << birth << Cell{Cell::Kind::Date, {}, 0, QDate(2020, 6, 3)} << false << v("2020-6");
    QTest::newRow("birth number month") << birth << number(2021.3) << false << v("2021-3");
    QTest::newRow("birth number december") << birth << number(2021.12) << false << v("2021-12");
    QTest::newRow("birth number digits") << birth << number(20210315) << false << v("2021-3");
    QTest::newRow("birth number 1 or 10") << birth << number(2021.1) << false << none;
    QTest::newRow("birth month 13") << birth << text("2021.13") << false << none;
    QTest::newRow("birth 30 February") << birth << text("2021-2-30") << false << none;
    QTest::newRow("birth serial as a plain number") << birth << number(44270) << false << none;
    QTest::newRow("birth words") << birth << text("三岁") << false << none;
    QTest::newRow("birth text 1 or 10") << birth << text("2021.1") << false << none;
    QTest::newRow("sex") << sex << text(" 女 ") << false << v("女");
    QTest::newRow("sex letter") << sex << text("m") << false << v("男");
    QTest::newRow("sex word") << sex << text("Female") << false << v("女");
    QTest::newRow("sex 1 found") << sex << number(1) << false << none;
    QTest::newRow("sex 1 chosen") << sex << number(1) << true << v("男");
    QTest::newRow("sex 2 chosen") << sex << text("2") << true << v("女");
    QTest::newRow("sex 3 chosen") << sex << text("3") << true << none;
    QTest::newRow("sex zero-width space") << sex << text(QStringLiteral("女\u200B")) << false << v("女");
    QTest::newRow("sex direction mark") << sex << text(QStringLiteral("\u200F男")) << false << v("男");
    QTest::newRow("sex NUL") << sex << text(QString(u'女') + QChar(0)) << false << none;
    QTest::newRow("weight unit") << weight << text("18.5kg") << false << QVariant(18.5);
    QTest::newRow("weight chinese unit") << weight << text("18.5 公斤") << false << QVariant(18.5);
    QTest::newRow("weight full width") << weight << text(QStringLiteral("１８．５")) << false << QVariant(18.5);
    QTest::newRow("weight grams") << weight << number(18500) << false << none;
    QTest::newRow("weight words") << weight << text("约18") << false << none;
    QTest::newRow("weight height's unit") << weight << text("18cm") << false << none;
    QTest::newRow("weight exponent") << weight << text("1e2") << false << none;
    QTest::newRow("weight exponent with point") << weight << text("1.1e1") << false << none;
    QTest::newRow("weight point first") << weight << text(".5") << false << none;
    QTest::newRow("weight point last") << weight << text("18.") << false << none;
    QTest::newRow("weight signed") << weight << text("+18") << false << none;
    QTest::newRow("weight two points") << weight << text("18.5.1") << false << none;
    QTest::newRow("height hex") << height << text("0x64") << false << none;
    QTest::newRow("height unit") << height << text("105 cm") << false << QVariant(105.0);
    QTest::newRow("height metres") << height << number(1.05) << false << none;
    QTest::newRow("haemoglobin") << hb << text("120g/L") << false << v("120");
    QTest::newRow("haemoglobin in g/dL") << hb << number(12) << false << none;
    QTest::newRow("vision number") << vision << number(5) << false << v("5.0");
    QTest::newRow("vision text") << vision << text("4.8") << false << v("4.8");
    QTest::newRow("vision decimal scale") << vision << number(1) << false << none;
    QTest::newRow("vision decimal text") << vision << text("0.8") << false << none;
    QTest::newRow("vision exponent") << vision << text("4.9e0") << false << none;
    QTest::newRow("vision minus zero") << vision << text("-0") << false << none;
    QTest::newRow("vision highest") << vision << text("5.3") << false << v("5.3");
    QTest::newRow("name lined up") << name << text(QStringLiteral("王　 芳")) << false << v("王芳");
    QTest::newRow("name latin") << name << text("Anna  Li") << false << v("Anna Li");
    QTest::newRow("name formula-like") << name << text("=1+1") << false << v("=1+1");
    QTest::newRow("name two lines") << name << text("张\n三") << false << none;
    QTest::newRow("name too long") << name << text(QString(51, u'张')) << false << none;
    QTest::newRow("name zero-width space") << name << text(QStringLiteral("王芳\u200B")) << false << v("王芳");
    QTest::newRow("name joiner and BOM") << name << text(QStringLiteral("\uFEFF王\u200D芳")) << false << v("王芳");
    QTest::newRow("name soft hyphen") << name << text(QStringLiteral("Anna\u00ADLi")) << false << v("AnnaLi");
    QTest::newRow("name NUL") << name << text(QString(u'王') + QChar(0) + u'芳') << false << none;
    QTest::newRow("name bell") << name << text("\a王芳") << false << none;
    QTest::newRow("name unreadable bytes") << name << Cell{Cell::Kind::Unreadable, QStringLiteral("读不出来"), 0, {}} << false << none;
    // The day a row was measured on (the import's day is 2024-9-1).
    QTest::newRow("day iso") << day << text("2024-08-30") << false << v("2024-08-30");
    QTest::newRow("day chinese") << day << text("2024年8月3日") << false << v("2024-08-03");
    QTest::newRow("day digits") << day << number(20240803) << false << v("2024-08-03");
    QTest::newRow("day date cell") << day << Cell{Cell::Kind::Date, {}, 0, QDate(2024, 9, 1)} << false << v("2024-09-01");
    QTest::newRow("day with a time") << day << text("2024-08-30 08:30:00") << false << v("2024-08-30");
    QTest::newRow("day a month alone") << day << text("2024-8") << false << none;
    QTest::newRow("day a month and a time") << day << text("2024-8 08:30") << false << none;
    QTest::newRow("day after the import's") << day << text("2024-9-2") << false << none;
    QTest::newRow("day before 2000") << day << text("1999-12-31") << false << none;
    QTest::newRow("day 31 June") << day << text("2024-6-31") << false << none;
    QTest::newRow("formula without a result") << name << Cell{Cell::Kind::NoValue, QStringLiteral("公式"), 0, {}} << false << none;
}

void TestRoster::values()
{
    QFETCH(int, field);
    QFETCH(Cell, cell);
    QFETCH(bool, chosen);
    QFETCH(QVariant, expected);
    const import::ValueRead read = import::readValue(RosterField(field), cell, chosen, kToday);
    if (expected.isNull()) {
        QVERIFY2(!read.problem.isEmpty(), qPrintable(read.value.toString()));
        QVERIFY(read.value.isNull());
    } else {
        QVERIFY2(read.problem.isEmpty(), qPrintable(read.problem));
        QCOMPARE(read.value, expected);
    }
}

void TestRoster::whatIsKeptTheReportReads_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    const int weight = int(RosterField::Weight), height = int(RosterField::Height), hb = int(RosterField::Haemoglobin),
              vision = int(RosterField::VisionLeft);
    const char *const measures[] = {"18.5", "１８．５", "18。5", "18.5kg", "1e2", "1.1e2", ".5", "18.", "-0", "+18", "0x12", "18,5",
                                    "NaN", "inf", "0.8", "4.9e0", "5", "4.8", "300", "0", "120g/L", "١٨"};
    for (const int field : {weight, height, hb, vision}) {
        for (const char *typed : measures)
            QTest::addRow("%s %s", qPrintable(store::columnOf(RosterField(field))), typed) << field << QString::fromUtf8(typed);
    }
}

// Whatever the import keeps of a measure the report reads as a measure:
// nothing comes in that the report would call unreadable or implausible.
void TestRoster::whatIsKeptTheReportReads()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    const import::ValueRead read = import::readValue(RosterField(field), text(typed), false, kToday);
    if (read.value.isNull())
        return; // refused, with its reason
    QCOMPARE(evaluation::entryFault(store::columnOf(RosterField(field)), read.value), QString());
}

void TestRoster::birthMonthsAgainstToday_data()
{
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<QVariant>("expected"); // a null QVariant: refused
    QTest::addColumn<bool>("caution");
    QTest::newRow("this month") << text("2024-9") << v("2024-9") << false;
    QTest::newRow("next month") << text("2024-10") << QVariant() << false;
    QTest::newRow("far ahead") << text("2099-1") << QVariant() << false;
    QTest::newRow("a date cell ahead") << Cell{Cell::Kind::Date, {}, 0, QDate(2025, 1, 3)} << QVariant() << false;
    QTest::newRow("a number cell ahead") << number(20250103) << QVariant() << false;
    QTest::newRow("seven years ago") << text("2017-9") << v("2017-9") << false;
    QTest::newRow("over seven years ago") << text("2017-8") << v("2017-8") << true;
    QTest::newRow("long ago") << text("1990-5") << v("1990-5") << true;
}

void TestRoster::birthMonthsAgainstToday()
{
    QFETCH(Cell, cell);
    QFETCH(QVariant, expected);
    QFETCH(bool, caution);
    const import::ValueRead read = import::readValue(RosterField::Birth, cell, false, kToday);
    QCOMPARE(read.value, expected);
    QCOMPARE(read.problem.isEmpty(), !expected.isNull());
    QCOMPARE(!read.caution.isEmpty(), caution);
}

void TestRoster::columns_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QStringList>("maps"); // title=field
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("expected"); // the children, or the error's words
    const QStringList one{QStringLiteral("大一班,王芳,女,2020-6,,,,,")};
    QTest::newRow("title line above the header")
        << QByteArray("大一班名单\n\n班级,姓名,性别,生日\n大一班,王芳,女,2020-06-01\n") << QStringList() << QString() << one;
    // A line above the header that names one field is a title or a note, not
    // the header; a row with two fields the program knows is a header.
    QTest::newRow("a note naming one field above the header")
        << QByteArray("出生日期以户口本为准\n班级,姓名,性别,生日\n大一班,王芳,女,2020-06-01\n") << QStringList() << QString() << one;
    QTest::newRow("a title that is one field's name above the header")
        << QByteArray("姓名\n班级,姓名,性别,生日\n大一班,王芳,女,2020-06-01\n") << QStringList() << QString() << one;
    QTest::newRow("a header of two known fields below a title")
        << QByteArray("姓名登记表\n姓名,性别,家长电话\n王芳,女,13800000000\n") << QStringList() << QStringLiteral("大一班")
        << QStringList{QStringLiteral("第 2 行"), QStringLiteral("没有出生年月列")};
    QTest::newRow("variants and units")
        << QByteArray("班别,幼儿姓名,性别,出生年月日,体重（公斤）,身长(cm),Hb,左眼视力,右眼\n大一班,王芳,女,2020.6,18,110,115,4.9,5\n")
        << QStringList() << QString() << QStringList{QStringLiteral("大一班,王芳,女,2020-6,4.9,5.0,18,110,115")};
    QTest::newRow("class given") << QByteArray("姓名,性别,出生年月\n王芳,女,2020-6\n") << QStringList() << QStringLiteral("大一班") << one;
    QTest::newRow("class given, blanks around it") << QByteArray("姓名,性别,出生年月\n王芳,女,2020-6\n") << QStringList() << QStringLiteral(" 大一班 ") << one;
    QTest::newRow("class given on two lines") << QByteArray("姓名,性别,出生年月\n王芳,女,2020-6\n") << QStringList() << QStringLiteral("大一班\n小一班")
                                              << QStringList{QStringLiteral("不是一行字")};
    QTest::newRow("class given fills empty cells")
        << QByteArray("班级,姓名,性别,出生年月\n,王芳,女,2020-6\n") << QStringList() << QStringLiteral("大一班") << one;
    QTest::newRow("column named") << QByteArray("班级,名,性别代码,出生年月\n大一班,王芳,2,2020-6\n")
                                  << QStringList{QStringLiteral("名=姓名"), QStringLiteral("性别代码=性别")} << QString() << one;
    QTest::newRow("named column wins") << QByteArray("班级,姓名,性别,出生年月,出生日期\n大一班,王芳,女,2020-6,2019-1\n")
                                       << QStringList{QStringLiteral("出生年月=出生年月")} << QString() << one;
    QTest::newRow("two columns of one field") << QByteArray("班级,姓名,性别,出生年月,生日\n大一班,王芳,女,2020-6,2019-1\n") << QStringList()
                                              << QString() << QStringList{QStringLiteral("两列都是出生年月"), QStringLiteral("D 列“出生年月”"),
                                                                         QStringLiteral("E 列“生日”")};
    QTest::newRow("no sex column") << QByteArray("班级,姓名,出生年月\n大一班,王芳,2020-6\n") << QStringList() << QString()
                                   << QStringList{QStringLiteral("没有性别列"), QStringLiteral("班级、姓名、出生年月")};
    QTest::newRow("no header") << QByteArray("a,b,c\n1,2,3\n") << QStringList() << QString() << QStringList{QStringLiteral("找不到表头")};
    QTest::newRow("named title missing") << QByteArray("姓名,性别,出生年月\n王芳,女,2020-6\n") << QStringList{QStringLiteral("名字=姓名")}
                                         << QString() << QStringList{QStringLiteral("“名字”")};
    QTest::newRow("column left out") << QByteArray("班级,姓名,性别,出生年月,出生日期\n大一班,王芳,女,2020-6,2019-1\n")
                                     << QStringList{QStringLiteral("出生日期=不导入")} << QString() << one;
    QTest::newRow("named title that two columns share") << QByteArray("班级,姓名,性别,姓名,出生年月\n大一班,王芳,女,小芳,2020-6\n")
                                                       << QStringList{QStringLiteral("姓名=姓名")} << QString()
                                                       << QStringList{QStringLiteral("有 2 列都是“姓名”（B、D 列）"), QStringLiteral("--map D=姓名")};
    QTest::newRow("column named by its letters") << QByteArray("班级,姓名,性别,姓名,出生年月\n大一班,小芳,女,王芳,2020-6\n")
                                                 << QStringList{QStringLiteral("D=姓名"), QStringLiteral("B=不导入")} << QString() << one;
    QTest::newRow("named field unknown") << QByteArray("姓名,性别,出生年月\n王芳,女,2020-6\n") << QStringList{QStringLiteral("姓名=住址")}
                                         << QString() << QStringList{QStringLiteral("没有“住址”这一项")};
}

void TestRoster::columns()
{
    QFETCH(QByteArray, csv);
    QFETCH(QStringList, maps);
    QFETCH(QString, className);
    QFETCH(QStringList, expected);
    TempDatabase db;
    const QString path = m_dir.filePath(QStringLiteral("columns.csv"));
    write(path, csv);
    RosterOptions options;
    options.className = className;
    for (const QString &m : maps)
        options.choices << qMakePair(m.section(u'=', 0, 0), m.section(u'=', 1));
    const QString error = testsupport::failureOf([&] { importFile(db, path, true, options); });
    if (expected.first().contains(u',')) {
        QCOMPARE(error, QStringLiteral("(no failure)"));
        QCOMPARE(keptChildren(db), expected);
    } else {
        for (const QString &words : expected)
            QVERIFY2(error.contains(words), qPrintable(error));
        QVERIFY(keptChildren(db).isEmpty());
    }
}

void TestRoster::fileKinds_data()
{
    QTest::addColumn<QString>("file");
    const QString csv = m_dir.filePath(QStringLiteral("list.csv"));
    write(csv, kList);
    QTest::newRow("UTF-8") << csv;
    const QString bom = m_dir.filePath(QStringLiteral("bom.csv"));
    write(bom, QByteArray("\xEF\xBB\xBF") + QByteArray(kList).replace("\n", "\r\n"));
    QTest::newRow("UTF-8 with BOM, CRLF") << bom;
    QByteArray tabs = kList;
    tabs.replace(',', '\t');
    const QString txt = m_dir.filePath(QStringLiteral("tabs.txt"));
    write(txt, tabs);
    QTest::newRow("tab separated") << txt;
    QByteArray semicolons = kList;
    semicolons.replace(',', ';');
    const QString semicolonFile = m_dir.filePath(QStringLiteral("semicolons.csv"));
    write(semicolonFile, semicolons);
    QTest::newRow("semicolon separated") << semicolonFile;
    const QString unmarked = m_dir.filePath(QStringLiteral("utf16.txt"));
    const QString text = QString::fromUtf8(kList);
    write(unmarked, QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    QTest::newRow("UTF-16 without its mark") << unmarked;
    const QString gb = m_dir.filePath(QStringLiteral("gb18030.csv"));
    const QString utf16 = m_dir.filePath(QStringLiteral("utf16.txt"));
    const QString converted = m_dir.filePath(QStringLiteral("converted"));
    const QString openpyxlBook = m_dir.filePath(QStringLiteral("openpyxl.xlsx"));
    if (!run(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), QStringLiteral("GB18030"), csv}, gb)
        || !run(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), QStringLiteral("UTF-16"), txt}, utf16))
        TAVRISK_NEEDS("iconv");
    QTest::newRow("GB18030 by iconv") << gb;
    QTest::newRow("UTF-16 by iconv") << utf16;
    if (!testsupport::haveWorkbookReader())
        TAVRISK_NEEDS("python3 with openpyxl");
    QVERIFY(python(QStringLiteral("import csv, sys, openpyxl\n"
                                  "wb = openpyxl.Workbook(); ws = wb.active; ws.title = '小一班'\n"
                                  "for row in csv.reader(open(sys.argv[1], encoding='utf-8')):\n"
                                  "    ws.append([float(c) if c.replace('.', '').isdigit() and '/' not in c else c for c in row])\n"
                                  "wb.save(sys.argv[2])\n"),
                   {csv, openpyxlBook}));
    QTest::newRow("openpyxl") << openpyxlBook;
    if (!testsupport::haveLibreOffice())
        TAVRISK_NEEDS("LibreOffice");
    for (const QString &kind : {QStringLiteral("xls"), QStringLiteral("xlsx")}) {
        QVERIFY(run(QStringLiteral("libreoffice"),
                    {QStringLiteral("-env:UserInstallation=file://") + m_dir.filePath(QStringLiteral("profile")), QStringLiteral("--headless"),
                     QStringLiteral("--infilter=CSV:44,34,76"), QStringLiteral("--convert-to"), kind, QStringLiteral("--outdir"), converted, csv}));
        QTest::addRow("LibreOffice %s", qPrintable(kind)) << converted + QStringLiteral("/list.") + kind;
    }
}

void TestRoster::fileKinds()
{
    QFETCH(QString, file);
    TempDatabase db;
    const import::RosterOutcome preview = importFile(db, file, false);
    QCOMPARE(preview.added, 3);
    QCOMPARE(preview.refused, 0);
    QCOMPARE(preview.columns.headerRow, 2);
    QVERIFY(keptChildren(db).isEmpty());
    QVERIFY(importFile(db, file, true).written);
    QCOMPARE(keptChildren(db), kChildren);
    // The same list again changes nothing.
    const import::RosterOutcome again = importFile(db, file, true);
    QCOMPARE(again.unchanged, 3);
    QCOMPARE(again.added + again.updated, 0);
}

void TestRoster::textEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("refusal"); // the one row refused, empty where none is
    QTest::addColumn<QStringList>("names"); // the new children, as the preview names them
    const QString list = QStringLiteral("班级,姓名,性别,出生年月\n小一班,张三,男,2021-3\n小一班,李四,女,2021-4\n小一班,王五,男,2021-5\n小一班,赵六,女,2021-6\n");
    const QString utf8File = m_dir.filePath(QStringLiteral("encodings.csv")), gbFile = m_dir.filePath(QStringLiteral("encodings-gb.csv"));
    write(utf8File, list.toUtf8());
    if (!run(QStringLiteral("iconv"), {QStringLiteral("-f"), QStringLiteral("UTF-8"), QStringLiteral("-t"), QStringLiteral("GB18030"), utf8File}, gbFile))
        TAVRISK_NEEDS("iconv");
    QFile f(gbFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray gb = f.readAll();
    const QByteArray gbName("\xC0\xEE\xCB\xC4"); // 李四
    QVERIFY(gb.contains(gbName));
    const auto row = [](int line, const char *name, const char *sex, int month) {
        return QStringLiteral("第 %1 行 %2（%3，2021-%4，小一班）").arg(line).arg(QString::fromUtf8(name), QString::fromUtf8(sex)).arg(month);
    };
    const QStringList all{row(2, "张三", "男", 3), row(3, "李四", "女", 4), row(4, "王五", "男", 5), row(5, "赵六", "女", 6)};
    const QStringList withoutLisi{all.at(0), all.at(2), all.at(3)};
    QTest::newRow("GB18030") << gb << QString() << all;
    // A lead byte with nothing after it would take the comma after it, and
    // every later field would be read a byte out.
    QTest::newRow("GB18030, a stray byte") << QByteArray(gb).replace(gbName, gbName + "\x81")
                                           << QStringLiteral("第 3 行：B 列“姓名”：有 GB18030（GBK）编码中没有的字节") << withoutLisi;
    QTest::newRow("GB18030, a byte no character has") << QByteArray(gb).replace(gbName, gbName + "\xFF")
                                                      << QStringLiteral("第 3 行：B 列“姓名”：有 GB18030（GBK）编码中没有的字节") << withoutLisi;
    QTest::newRow("GB18030, a name in UTF-8") << QByteArray(gb).replace(gbName, QStringLiteral("李四").toUtf8())
                                              << QStringLiteral("第 3 行：B 列“姓名”：这一格是 UTF-8 编码") << withoutLisi;
    QTest::newRow("UTF-8, a bad byte") << list.toUtf8().replace("李四", "李四\xFF") << QStringLiteral("第 3 行：B 列“姓名”：有不是 UTF-8 编码的字节")
                                       << withoutLisi;
    QTest::newRow("UTF-8, a replacement character") << list.toUtf8().replace("李四", "李四\xEF\xBF\xBD")
                                                    << QStringLiteral("第 3 行：B 列“姓名”：有读不懂的字符") << withoutLisi;
    QString lone = list;
    lone.replace(QStringLiteral("李四"), QStringLiteral("李四") + QChar(0xD800));
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char *>(lone.utf16()), lone.size() * 2);
    QTest::newRow("UTF-16, half a character") << utf16 << QStringLiteral("第 3 行：B 列“姓名”：有读不懂的字符") << withoutLisi;
    QString pair = list;
    pair.replace(QStringLiteral("李四"), QStringLiteral("李四𠀀"));
    QByteArray utf16Pair("\xFF\xFE");
    utf16Pair.append(reinterpret_cast<const char *>(pair.utf16()), pair.size() * 2);
    QStringList withPair = all;
    withPair[1] = row(3, "李四𠀀", "女", 4);
    QTest::newRow("UTF-16, a character of two halves") << utf16Pair << QString() << withPair;
    // Characters that show nothing are no part of a name or a sex.
    QTest::newRow("invisible characters") << list.toUtf8().replace("李四,女", "\xE2\x80\x8B李四\xE2\x80\x8B,女\xE2\x80\x8F")
                                          << QString() << all;
    QTest::newRow("NUL") << list.toUtf8().replace("李四", QByteArray("李\0四", 7))
                         << QStringLiteral("第 3 行：B 列“姓名”：“李<U+0000>四”里有控制字符") << withoutLisi;
}

void TestRoster::textEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, refusal);
    QFETCH(QStringList, names);
    const QString path = m_dir.filePath(QStringLiteral("list.csv"));
    write(path, bytes);
    TempDatabase db;
    const import::RosterOutcome outcome = importFile(db, path, false);
    QCOMPARE(outcome.additions, names);
    QCOMPARE(outcome.refused, refusal.isEmpty() ? 0 : 1);
    if (!refusal.isEmpty())
        QVERIFY2(outcome.refusals.value(0).startsWith(refusal), qPrintable(outcome.refusals.value(0)));
}

void TestRoster::workbookCells()
{
    if (!testsupport::haveWorkbookReader())
        TAVRISK_NEEDS("python3 with openpyxl");
    // Date cells in both date systems, a formula with its result kept (as
    // Excel saves it) and one without, a hidden first sheet, a second sheet.
    const QString book = m_dir.filePath(QStringLiteral("cells.xlsx"));
    const QString mac = m_dir.filePath(QStringLiteral("mac.xlsx"));
    QVERIFY(python(QStringLiteral("import sys, datetime, openpyxl\n"
                                  "from openpyxl.utils.datetime import CALENDAR_MAC_1904\n"
                                  "wb = openpyxl.Workbook(); hidden = wb.active; hidden.title = '说明'; hidden.sheet_state = 'hidden'\n"
                                  "ws = wb.create_sheet('大一班')\n"
                                  "ws.append(['姓名', '性别', '出生日期', '体重'])\n"
                                  "ws.append(['王芳', '女', datetime.date(2020, 6, 3), 18])\n"
                                  "ws.append(['赵六', '男', datetime.datetime(2019, 12, 31, 23, 0), '=17+1'])\n"
                                  "other = wb.create_sheet('大二班')\n"
                                  "other.append(['姓名', '性别', '出生年月']); other.append(['钱七', '男', '2019-1'])\n"
                                  "wb.save(sys.argv[1])\n"
                                  "wb = openpyxl.Workbook(); wb.epoch = CALENDAR_MAC_1904; ws = wb.active\n"
                                  "ws.append(['姓名', '性别', '出生年月']); ws.append(['孙八', '男', datetime.date(2021, 2, 10)])\n"
                                  "wb.save(sys.argv[2])\n"),
                   {book, mac}));
    TempDatabase db;
    // openpyxl keeps no result of a formula: that cell is refused, named.
    import::RosterOutcome first = importFile(db, book, false, inClass(QStringLiteral("大一班")));
    QCOMPARE(first.sheet, QStringLiteral("大一班"));
    QCOMPARE(first.refused, 1);
    QVERIFY2(first.refusals.first().contains(QStringLiteral("工作表“大一班”第 3 行：D 列“体重”")), qPrintable(first.refusals.first()));
    // Saved by a spreadsheet program, the result is there.
    const QString saved = m_dir.filePath(QStringLiteral("saved"));
    if (!testsupport::haveLibreOffice())
        TAVRISK_NEEDS("LibreOffice");
    for (const QString &kind : {QStringLiteral("xlsx"), QStringLiteral("xls")})
        QVERIFY(run(QStringLiteral("libreoffice"), {QStringLiteral("-env:UserInstallation=file://") + m_dir.filePath(QStringLiteral("profile")),
                                                    QStringLiteral("--headless"), QStringLiteral("--convert-to"), kind,
                                                    QStringLiteral("--outdir"), saved, book}));
    // An old workbook passes over its hidden first sheet too.
    QCOMPARE(importFile(db, saved + QStringLiteral("/cells.xls"), false, inClass(QStringLiteral("大一班"))).sheet, QStringLiteral("大一班"));
    RosterOptions sheet = inClass(QStringLiteral("大一班"));
    sheet.sheet = QStringLiteral("大一班");
    QVERIFY(importFile(db, saved + QStringLiteral("/cells.xlsx"), true, sheet).written);
    sheet.sheet = sheet.className = QStringLiteral("大二班");
    QVERIFY(importFile(db, book, true, sheet).written);
    QVERIFY(importFile(db, mac, true, inClass(QStringLiteral("小一班"))).written);
    QCOMPARE(keptChildren(db), (QStringList{QStringLiteral("大一班,王芳,女,2020-6,,,18,,"), QStringLiteral("大一班,赵六,男,2019-12,,,18,,"),
                                        QStringLiteral("大二班,钱七,男,2019-1,,,,,"), QStringLiteral("小一班,孙八,男,2021-2,,,,,")}));
    sheet.sheet = QStringLiteral("大三班");
    QString error = testsupport::failureOf([&] { importFile(db, book, true, sheet); });
    QVERIFY2(error.contains(QStringLiteral("没有工作表“大三班”（有：说明、大一班、大二班）")), qPrintable(error));
    // Of many sheets, the first few are named.
    const QString many = m_dir.filePath(QStringLiteral("many.xlsx"));
    QVERIFY(python(QStringLiteral("import sys, openpyxl\n"
                                  "wb = openpyxl.Workbook()\n"
                                  "for i in range(30): wb.create_sheet('班%d' % i)\n"
                                  "wb.save(sys.argv[1])\n"),
                   {many}));
    error = testsupport::failureOf([&] { importFile(db, many, true, sheet); });
    QVERIFY2(error.contains(QStringLiteral("（有：Sheet、班0、班1、班2、班3、班4、班5、班6、班7、班8……共 31 个）")), qPrintable(error));
}

void TestRoster::exportedWorkbookComesBack()
{
    TempDatabase source;
    source.addChildren({{QStringLiteral("大一班"), QStringLiteral("王芳"), QStringLiteral("女"), QStringLiteral("2020-6"), 18.5, 110.2},
                        {QStringLiteral("大一班"), QStringLiteral("Anna Li"), QStringLiteral("女"), QStringLiteral("2020-11"), QVariant(), 108.0},
                        {QStringLiteral("托班"), QStringLiteral("=1+1"), QStringLiteral("男"), QStringLiteral("2023-1"), 12.0, 88.0}});
    source.exec(QStringLiteral("UPDATE dat SET 视力左 = '5.0', 视力右 = '4.9', 血色素 = '121' WHERE 姓名 = '王芳'"));
    const QString book = m_dir.filePath(QStringLiteral("export.xlsx"));
    {
        store::Session session;
        session.open(source.path(), true);
        output::exportWorkbook(session.children(), output::childColumnsAsGrid(), book);
    }
    TempDatabase target;
    QVERIFY(importFile(target, book, true).written);
    QCOMPARE(keptChildren(target), keptChildren(source));
    // Brought back, the same values are kept as measured on the list's day;
    // brought back again that day, nothing changes.
    const QStringList before = keptChildren(source);
    import::RosterOutcome again = importFile(source, book, true);
    QCOMPARE(again.updated, 3);
    QCOMPARE(keptChildren(source), before);
    again = importFile(source, book, true);
    QCOMPARE(again.unchanged, 3);
    QCOMPARE(again.added + again.updated + again.refused, 0);
    // The listing for pasting comes back the same way.
    const QString listed = m_dir.filePath(QStringLiteral("listing.csv"));
    {
        store::Session session;
        session.open(source.path(), true);
        QString text;
        output::textListing(session.children(), store::schema::childColumns(), text);
        write(listed, text.toUtf8());
    }
    TempDatabase pasted;
    QVERIFY(importFile(pasted, listed, true).written);
    QCOMPARE(keptChildren(pasted), keptChildren(source));
}

void TestRoster::hostileFiles_data()
{
    // Each says why in the user's words and leaves the database as it was.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("words");
    const auto make = [this](const QString &name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(name);
        write(path, bytes);
        return path;
    };
    QTest::newRow("not a workbook") << make(QStringLiteral("page.xls"), "<html><table><tr><td>姓名</td></tr></table></html>")
                                    << QStringLiteral("不是能读的 Excel 工作簿");
    QTest::newRow("truncated zip") << make(QStringLiteral("cut.xlsx"), QByteArray("PK\x03\x04", 4) + QByteArray(300, 'x'))
                                   << QStringLiteral("不是能读的 Excel 工作簿");
    QTest::newRow("compound file, not a workbook")
        << make(QStringLiteral("locked.xlsx"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(4096, '\0'))
        << QStringLiteral("有密码保护或已损坏");
    QTest::newRow("an unknown kind") << make(QStringLiteral("list.pdf"), "%PDF-1.4") << QStringLiteral("不认识的文件");
    QTest::newRow("an empty file") << make(QStringLiteral("empty.csv"), "") << QStringLiteral("empty.csv 里没有任何内容");
    QTest::newRow("a byte order mark alone") << make(QStringLiteral("mark.csv"), "\xEF\xBB\xBF") << QStringLiteral("mark.csv 里没有任何内容");
    QTest::newRow("a quote never closed")
        << make(QStringLiteral("quote.csv"), "姓名,性别,出生年月\n\"张三,男,2021-3\n李四,女,2021-4\n")
        << QStringLiteral("第 2 行 A 列以引号（\"）开头，却没有配对的引号");
    QTest::newRow("a quote never closed, the rest past a cell")
        << make(QStringLiteral("quote-long.csv"), "姓名,性别,出生年月\n李四,女,2021-4\n王五,\"男" + QByteArray(200000, 'x') + "\n")
        << QStringLiteral("第 3 行 B 列以引号（\"）开头，却没有配对的引号");
    QTest::newRow("a header of more columns than a sheet has")
        << make(QStringLiteral("wide.csv"), "姓名,性别,出生年月" + QByteArray(20000, ',') + "\n") << QStringLiteral("第 1 行超过 16384 列");
    QTest::newRow("a 50,000-character cell")
        << make(QStringLiteral("long.csv"), "姓名,性别,出生年月\n" + QByteArray(50000, 'a') + ",男,2021-3\n") << QStringLiteral("超过 32767 个字");
    QByteArray rows("姓名,性别,出生年月\n");
    rows.reserve(1048576 * 12);
    for (int i = 1; i < 1048576; ++i)
        rows += "a" + QByteArray::number(i) + ",m,2021-3\n";
    QTest::newRow("1,048,576 rows") << make(QStringLiteral("rows.csv"), rows) << QStringLiteral("超过 200000 行");
    // A pipe is never opened: it would be waited on for ever.
    const QString pipe = m_dir.filePath(QStringLiteral("pipe.csv"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QTest::newRow("a pipe named .csv") << pipe << QStringLiteral("不是普通文件");
    const QString folder = m_dir.filePath(QStringLiteral("folder.xlsx"));
    QVERIFY(QDir().mkdir(folder));
    QTest::newRow("a folder named .xlsx") << folder << QStringLiteral("不是普通文件");
    if (!testsupport::haveWorkbookReader())
        TAVRISK_NEEDS("python3 with openpyxl");
    // A zip member that unpacks to a gigabyte, and a part with an entity
    // that grows a billion times.
    const QString bomb = m_dir.filePath(QStringLiteral("bomb.xlsx"));
    const QString laughs = m_dir.filePath(QStringLiteral("laughs.xlsx"));
    // An error cell and a date cell of 40,000 characters.
    const QString error = m_dir.filePath(QStringLiteral("error.xlsx"));
    const QString date = m_dir.filePath(QStringLiteral("date.xlsx"));
    // Number cells that hold no number, rows out of their order.
    const QString comma = m_dir.filePath(QStringLiteral("comma.xlsx"));
    const QString nan = m_dir.filePath(QStringLiteral("nan.xlsx"));
    const QString disorder = m_dir.filePath(QStringLiteral("disorder.xlsx"));
    QVERIFY(python(QStringLiteral("import sys, zipfile, openpyxl\n"
                                  "wb = openpyxl.Workbook(); wb.active.append(['姓名', '性别', '出生年月']); wb.save(sys.argv[3])\n"
                                  "src = zipfile.ZipFile(sys.argv[3])\n"
                                  "parts = {n: src.read(n) for n in src.namelist()}\n"
                                  "def copy(path, replace):\n"
                                  "    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                  "        for n, data in parts.items():\n"
                                  "            if n in replace: replace[n](z, n)\n"
                                  "            else: z.writestr(n, data)\n"
                                  "def huge(z, n):\n"
                                  "    with z.open(n, 'w', force_zip64=True) as f:\n"
                                  "        f.write(parts[n][:-30])\n"
                                  "        block = b'<row><c t=\"inlineStr\"><is><t>' + b'x' * 1000000 + b'</t></is></c></row>'\n"
                                  "        for i in range(1000): f.write(block)\n"
                                  "copy(sys.argv[1], {'xl/worksheets/sheet1.xml': huge})\n"
                                  "laugh = b'<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">' + b''.join(\n"
                                  "    b'<!ENTITY lol%d \"%s\">' % (i, (b'&lol%d;' % (i - 1) if i else b'&lol;') * 10) for i in range(9)) + b']>'\n"
                                  "copy(sys.argv[2], {'xl/workbook.xml': lambda z, n: z.writestr(n, parts[n].replace(b'<workbook', laugh + b'<workbook', 1).replace(b'</workbook>', b'<x>&lol8;</x></workbook>'))})\n"
                                  "def row3(cell):\n"
                                  "    return {'xl/worksheets/sheet1.xml': lambda z, n: z.writestr(n, parts[n].replace(b'</sheetData>', b'<row r=\"3\">' + cell + b'</row></sheetData>'))}\n"
                                  "copy(sys.argv[4], row3(b'<c r=\"A3\" t=\"e\"><v>' + b'#' * 40000 + b'</v></c>'))\n"
                                  "copy(sys.argv[5], row3(b'<c r=\"A3\" t=\"d\"><v>2021-03-01' + b'x' * 40000 + b'</v></c>'))\n"
                                  "copy(sys.argv[6], row3(b'<c r=\"D3\"><v>18,5</v></c>'))\n"
                                  "copy(sys.argv[7], row3(b'<c r=\"D3\"><v>NaN</v></c>'))\n"
                                  "copy(sys.argv[8], {'xl/worksheets/sheet1.xml': lambda z, n: z.writestr(n, parts[n].replace(b'</sheetData>',"
                                  " b'<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>a</t></is></c></row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>b</t></is></c></row></sheetData>'))})\n"),
                   {bomb, laughs, m_dir.filePath(QStringLiteral("plain.xlsx")), error, date, comma, nan, disorder}));
    QTest::newRow("zip bomb") << bomb << QStringLiteral("解压后超过 512 MB");
    QTest::newRow("a 40,000-character error cell") << error << QStringLiteral("超过 32767 个字");
    QTest::newRow("a 40,000-character date cell") << date << QStringLiteral("超过 32767 个字");
    QTest::newRow("entity expansion") << laughs << QStringLiteral("不是能读的 Excel 工作簿");
    QTest::newRow("a number cell of 18,5") << comma << QStringLiteral("第 3 行 D 列是数字格，却存着“18,5”");
    QTest::newRow("a number cell of NaN") << nan << QStringLiteral("第 3 行 D 列是数字格，却存着“NaN”");
    QTest::newRow("rows out of order") << disorder << QStringLiteral("第 2 行排在第 3 行之后");

    // Each of the reader's own limits on a workbook, one at a time, in a file
    // that nothing else would refuse: a harmless DTD in each part it reads
    // (no entity: the XML reader itself takes it), two parts that together
    // unpack to more than the limit, each less, a million and one shared
    // texts, sixteen million characters of them, a row numbered past the
    // limit with the rows before it blank, an over-long value in each kind
    // of cell.
    const QStringList parts{QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/_rels/workbook.xml.rels"), QStringLiteral("xl/styles.xml"),
                            QStringLiteral("xl/sharedStrings.xml"), QStringLiteral("xl/worksheets/sheet1.xml")};
    QStringList made{m_dir.filePath(QStringLiteral("limits-plain.xlsx"))};
    for (const QString &part : parts)
        made << m_dir.filePath(QStringLiteral("dtd-%1.xlsx").arg(QFileInfo(part).fileName()));
    const QStringList limits{QStringLiteral("parts-together"), QStringLiteral("strings-count"), QStringLiteral("strings-chars"), QStringLiteral("blank-rows"),
                             QStringLiteral("long-inline"), QStringLiteral("long-shared"), QStringLiteral("long-formula"),
                             QStringLiteral("long-number"), QStringLiteral("long-boolean")};
    for (const QString &limit : limits)
        made << m_dir.filePath(limit + QStringLiteral(".xlsx"));
    QVERIFY(python(QStringLiteral(
                       "import sys, zipfile, openpyxl\n"
                       "wb = openpyxl.Workbook(); wb.active.append(['姓名', '性别', '出生年月']); wb.active.append(['张三', '男', '2021-3']); wb.save(sys.argv[1])\n"
                       "src = zipfile.ZipFile(sys.argv[1])\n"
                       "parts = {n: src.read(n) for n in src.namelist()}\n"
                       "sheet = 'xl/worksheets/sheet1.xml'\n"
                       "one = b'<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>a</t></si></sst>'\n"
                       "def save(path, changed):\n"
                       "    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                       "        for n, data in {**parts, 'xl/sharedStrings.xml': one, **changed}.items(): z.writestr(n, data)\n"
                       "def strings(body): return b'<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">' + body + b'</sst>'\n"
                       "def row3(cell): return {sheet: parts[sheet].replace(b'</sheetData>', b'<row r=\"3\">' + cell + b'</row></sheetData>')}\n"
                       "i = 2\n"
                       "for p in sys.argv[2].split(','):\n"
                       "    data = one if p == 'xl/sharedStrings.xml' else parts[p]\n"
                       "    save(sys.argv[i + 1], {p: b'<!DOCTYPE x>' + data}); i += 1\n"
                       "long = b'x' * 40000\n"
                       "def together(path):\n"
                       "    # 3 MiB of styles read, then a sheet of 510 MiB: each part below the limit, the two above it.\n"
                       "    styles = parts['xl/styles.xml'].replace(b'<numFmts', b'<!--' + b's' * (3 << 20) + b'--><numFmts', 1)\n"
                       "    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                       "        for n, data in {**parts, 'xl/styles.xml': styles}.items():\n"
                       "            if n != sheet: z.writestr(n, data)\n"
                       "        with z.open(sheet, 'w', force_zip64=True) as f:\n"
                       "            head, rest = parts[sheet].split(b'<sheetData>', 1)\n"
                       "            f.write(head)\n"
                       "            for k in range(510): f.write(b'<!--' + b'c' * ((1 << 20) - 7) + b'-->')\n"
                       "            f.write(b'<sheetData>' + rest)\n"
                       "together(sys.argv[i + 1]); i += 1\n"
                       "save(sys.argv[i + 1], {'xl/sharedStrings.xml': strings(b'<si><t>a</t></si>' * 1000001)})\n"
                       "save(sys.argv[i + 2], {'xl/sharedStrings.xml': strings((b'<si><t>' + b'y' * 30000 + b'</t></si>') * 540)})\n"
                       "save(sys.argv[i + 3], {sheet: parts[sheet].replace(b'</sheetData>', b'<row r=\"200001\"><c r=\"A200001\" t=\"inlineStr\"><is><t>b</t></is></c></row></sheetData>')})\n"
                       "save(sys.argv[i + 4], row3(b'<c r=\"A3\" t=\"inlineStr\"><is><t>' + long + b'</t></is></c>'))\n"
                       "save(sys.argv[i + 5], {'xl/sharedStrings.xml': strings(b'<si><t>' + long + b'</t></si>'), **row3(b'<c r=\"A3\" t=\"s\"><v>0</v></c>')})\n"
                       "save(sys.argv[i + 6], row3(b'<c r=\"A3\" t=\"str\"><f>REPT(1,40000)</f><v>' + long + b'</v></c>'))\n"
                       "save(sys.argv[i + 7], row3(b'<c r=\"D3\"><v>' + b'1' * 40000 + b'</v></c>'))\n"
                       "save(sys.argv[i + 8], row3(b'<c r=\"E3\" t=\"b\"><v>' + b'1' * 40000 + b'</v></c>'))\n"),
                   QStringList{made.first(), parts.join(QLatin1Char(','))} + made.mid(1)));
    for (qsizetype p = 0; p < parts.size(); ++p)
        QTest::addRow("a DTD in %s", qPrintable(parts.at(p))) << made.at(1 + p) << QStringLiteral("不是能读的 Excel 工作簿");
    const QStringList limitWords{QStringLiteral("解压后超过 512 MB"), QStringLiteral("里的文字超过 100 万条或 1600 万字"), QStringLiteral("里的文字超过 100 万条或 1600 万字"),
                                 QStringLiteral("超过 200000 行（空行也算）"), QStringLiteral("超过 32767 个字"),
                                 QStringLiteral("里有超过 32767 个字的文字"), QStringLiteral("超过 32767 个字"),
                                 QStringLiteral("超过 32767 个字"), QStringLiteral("超过 32767 个字")};
    for (qsizetype l = 0; l < limits.size(); ++l)
        QTest::newRow(qPrintable(limits.at(l))) << made.at(1 + parts.size() + l) << limitWords.at(l);
}

void TestRoster::hostileFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, words);
    TempDatabase db;
    db.addChildren({{QStringLiteral("小一班"), QStringLiteral("张三"), QStringLiteral("男"), QStringLiteral("2021-3"), 17.0, 100.0}});
    const QStringList before = keptChildren(db);
    const QString error = testsupport::failureOf([&] { importFile(db, file, true); });
    QVERIFY2(error.contains(words), qPrintable(error));
    QCOMPARE(keptChildren(db), before);
}

void TestRoster::formulaLikeNamesStayText()
{
    if (!testsupport::haveWorkbookReader())
        TAVRISK_NEEDS("python3 with openpyxl");
    TempDatabase db;
    const QString path = m_dir.filePath(QStringLiteral("formulas.csv"));
    write(path, QStringLiteral("姓名,性别,出生年月\n\"=HYPERLINK(\"\"http://x\"\",\"\"a\"\")\",男,2021-3\n+1,女,2021-4\n@SUM(A1),男,2021-5\n'-2,女,2021-6\n").toUtf8());
    QVERIFY(importFile(db, path, true, inClass(QStringLiteral("小一班"))).written);
    const QStringList names{QStringLiteral("=HYPERLINK(\"http://x\",\"a\")"), QStringLiteral("+1"), QStringLiteral("@SUM(A1)"), QStringLiteral("-2")};
    QCOMPARE(db.texts(QStringLiteral("SELECT 姓名 FROM dat ORDER BY 编号")), names);
    // Written back to a workbook, they are texts, not formulas.
    const QString book = m_dir.filePath(QStringLiteral("formulas.xlsx"));
    {
        store::Session session;
        session.open(db.path(), true);
        output::exportWorkbook(session.children(), output::childColumnsAsGrid(), book);
    }
    const QString types = m_dir.filePath(QStringLiteral("types.txt"));
    QVERIFY(python(QStringLiteral("import sys, openpyxl\n"
                                  "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                  "open(sys.argv[2], 'w').write(''.join(ws.cell(r, 2).data_type for r in range(2, 6)))\n"),
                   {book, types}));
    QFile t(types);
    QVERIFY(t.open(QIODevice::ReadOnly));
    QCOMPARE(t.readAll(), QByteArray("ssss"));
}

QTEST_GUILESS_MAIN(TestRoster)
#include "tst_roster.moc"
