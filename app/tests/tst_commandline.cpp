// The command line as a user meets it: the real program, run in a process.
#include "program.h"
#include "support.h"
#include "workbookreader.h"

#include "import/accessimport.h"
#include "store/base/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace testsupport;

namespace {

// Runs one statement on a database file, as another program would.
void execOn(const QString &path, const QString &statement)
{
    {
        QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        sql.setDatabaseName(path);
        QVERIFY(sql.open());
        QSqlQuery q(sql);
        QVERIFY2(q.exec(statement), qPrintable(statement));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
}

// The bytes of a file as they are on disk now.
QByteArray contentsOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("用法");
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("tavrisk ");
        QTest::newRow("unknown command") << QStringList{QStringLiteral("grade")} << 2 << QStringLiteral("未知的命令：grade");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("list"), QStringLiteral("--colour")} << 2
                                        << QStringLiteral("未知的选项：--colour");
        QTest::newRow("missing value") << QStringList{QStringLiteral("evaluate"), QStringLiteral("--cutoff")} << 2
                                       << QStringLiteral("选项 --cutoff 缺少值");
        QTest::newRow("option of another command") << QStringList{QStringLiteral("list"), QStringLiteral("--cutoff"), QStringLiteral("2007-4-1")}
                                                   << 2 << QStringLiteral("这个命令没有选项 --cutoff");
        QTest::newRow("import-access without file") << QStringList{QStringLiteral("import-access")} << 2 << QStringLiteral("缺少文件名");
        QTest::newRow("export without output") << QStringList{QStringLiteral("export")} << 2 << QStringLiteral("export 需要 --output");
        QTest::newRow("report without output") << QStringList{QStringLiteral("report")} << 2 << QStringLiteral("report 需要 --output");
        QTest::newRow("--children is the report's") << QStringList{QStringLiteral("list"), QStringLiteral("--children")} << 2
                                                    << QStringLiteral("这个命令没有选项 --children");
        QTest::newRow("history without child") << QStringList{QStringLiteral("history")} << 2 << QStringLiteral("history 需要 --child ID");
        QTest::newRow("child neither number nor name") << QStringList{QStringLiteral("history"), QStringLiteral("--child"), QStringLiteral(" ")} << 2
                                                       << QStringLiteral("--child 应为儿童的编号或姓名");
        QTest::newRow("notice only as PDF") << QStringList{QStringLiteral("notice"), QStringLiteral("--output"), QStringLiteral("n.xlsx")} << 2
                                            << QStringLiteral("notice 需要 --output FILE.pdf");
        QTest::newRow("one child's notice, not a class's") << QStringList{QStringLiteral("notice"), QStringLiteral("--child"), QStringLiteral("1"),
                                                                          QStringLiteral("--class"), QStringLiteral("小一班"), QStringLiteral("--output"),
                                                                          QStringLiteral("n.pdf")}
                                                           << 2 << QStringLiteral("notice 的 --child 不能与 --follow-up 或 --class 同用");
        QTest::newRow("--kindergarten is heading's") << QStringList{QStringLiteral("report"), QStringLiteral("--kindergarten"), QStringLiteral("x"),
                                                                    QStringLiteral("--output"), QStringLiteral("-")}
                                                     << 2 << QStringLiteral("这个命令没有选项 --kindergarten");
        QTest::newRow("map without =") << QStringList{QStringLiteral("promote"), QStringLiteral("--map"), QStringLiteral("小一班")} << 2
                                       << QStringLiteral("--map 应写成 原班级=新班级");
        QTest::newRow("--in-kindergarten is not the report's") << QStringList{QStringLiteral("report"), QStringLiteral("--in-kindergarten"),
                                                                          QStringLiteral("--output"), QStringLiteral("-")}
                                                          << 2 << QStringLiteral("这个命令没有选项 --in-kindergarten");
        QTest::newRow("import-roster without file") << QStringList{QStringLiteral("import-roster")} << 2 << QStringLiteral("缺少文件名");
        QTest::newRow("column map without =") << QStringList{QStringLiteral("import-roster"), QStringLiteral("a.csv"), QStringLiteral("--map"),
                                                             QStringLiteral("性别代码")}
                                              << 2 << QStringLiteral("--map 应写成 列名=字段");
        QTest::newRow("--sheet is import-roster's") << QStringList{QStringLiteral("list"), QStringLiteral("--sheet"), QStringLiteral("一班")} << 2
                                                    << QStringLiteral("这个命令没有选项 --sheet");
        QTest::newRow("--yes is promote's") << QStringList{QStringLiteral("archive"), QStringLiteral("--yes")} << 2
                                            << QStringLiteral("这个命令没有选项 --yes");
        QTest::newRow("chart without child") << QStringList{QStringLiteral("chart"), QStringLiteral("--output"), QStringLiteral("c.png")} << 2
                                             << QStringLiteral("chart 需要 --child ID");
        QTest::newRow("chart as svg") << QStringList{QStringLiteral("chart"), QStringLiteral("--child"), QStringLiteral("1"), QStringLiteral("--output"),
                                                     QStringLiteral("c.svg")}
                                      << 2 << QStringLiteral("FILE.pdf 或 FILE.png");
        QTest::newRow("unknown norm set") << QStringList{QStringLiteral("init"), QStringLiteral("x.db"), QStringLiteral("--norms"), QStringLiteral("xyz")}
                                          << 2 << QStringLiteral("没有这套标准：xyz");
    }
    // The report in its three forms, from the view the options choose.
    void report_csvWorkbookPdf()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const QStringList common{QStringLiteral("report"), QStringLiteral("--database"), db, QStringLiteral("--cutoff"), QStringLiteral("2026-12-1")};
        Result r = run(common + QStringList{QStringLiteral("--output"), QStringLiteral("-")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());
        QStringList lines = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QVERIFY(lines.first().startsWith(QStringLiteral("班级,在册人数,体检人数,体检率,低体重,")));
        QCOMPARE(lines.size(), 11); // titles, nine classes, 合计
        QVERIFY(lines.last().startsWith(QStringLiteral("合计,36,36,100.0,")));

        r = run(common + QStringList{QStringLiteral("--class"), QStringLiteral("大一班"), QStringLiteral("--children"), QStringLiteral("--output"), QStringLiteral("-")});
        QCOMPARE(r.code, 0);
        lines = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), QStringLiteral("编号,班级,姓名,性别,出生年月,月龄,体重,身高,BMI,血色素,视力左,视力右,结果,与上次相比,龋齿数,听力"));
        for (const QString &line : lines.mid(1))
            QVERIFY2(line.section(QLatin1Char(','), 1, 1) == QStringLiteral("大一班"), qPrintable(line));

        const QString csv = dir.filePath(QStringLiteral("统计.csv"));
        QCOMPARE(run(common + QStringList{QStringLiteral("--output"), csv}).code, 0);
        QFile written(csv);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().startsWith("\xe7\x8f\xad\xe7\xba\xa7,")); // UTF-8 班级, no BOM

        const QString book = dir.filePath(QStringLiteral("统计.xlsx"));
        QCOMPARE(run(common + QStringList{QStringLiteral("--output"), book}).code, 0);
        QFile workbook(book);
        QVERIFY(workbook.open(QIODevice::ReadOnly));
        QVERIFY(workbook.read(2) == "PK");

        // No display at all: the PDF needs fonts, not a screen.
        QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            bare.remove(QString::fromLatin1(name));
        const QString pdf = dir.filePath(QStringLiteral("统计.pdf"));
        r = run(common + QStringList{QStringLiteral("--output"), pdf}, QString(), bare);
        QCOMPARE(r.code, 0);
        QFile printable(pdf);
        QVERIFY(printable.open(QIODevice::ReadOnly));
        QVERIFY(printable.read(5) == "%PDF-");
    }

    void report_failures_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("says");
        QTest::newRow("wrong date") << QStringList{QStringLiteral("--cutoff"), QStringLiteral("2026-2-30"), QStringLiteral("--output"), QStringLiteral("r.csv")}
                                    << QStringLiteral("'2026-2-30' is not a valid date");
        QTest::newRow("the database as output") << QStringList{QStringLiteral("--output"), QStringLiteral("dat.db")} << QStringLiteral("dat.db");
        QTest::newRow("no such database") << QStringList{QStringLiteral("--database"), QStringLiteral("none.db"), QStringLiteral("--output"), QStringLiteral("r.pdf")}
                                          << QStringLiteral("none.db");
        QTest::newRow("a round that starts after its cut-off")
            << QStringList{QStringLiteral("--cutoff"), QStringLiteral("2026-9-1"), QStringLiteral("--since"), QStringLiteral("2026-9-2"),
                           QStringLiteral("--output"), QStringLiteral("r.csv")}
            << QStringLiteral("起始日期 2026-09-02 晚于截止日期 2026-9-1");
        QTest::newRow("a round's start that is no date")
            << QStringList{QStringLiteral("--since"), QStringLiteral("2026-9"), QStringLiteral("--output"), QStringLiteral("r.csv")}
            << QStringLiteral("'2026-9' is not a valid date");
    }
    void report_failures()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        QStringList arguments{QStringLiteral("report")};
        if (!options.contains(QStringLiteral("--database")))
            arguments << QStringLiteral("--database") << db;
        for (const QString &o : options)
            arguments << (o.contains(QLatin1Char('.')) && !o.contains(QLatin1Char('-')) ? dir.filePath(o) : o);
        const QByteArray before = [&] { QFile f(db); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        const Result r = run(arguments);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QFile after(db);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("dat.db")});
    }

    // Kept check-ups, then a child's history as CSV, oldest first.
    void archive_thenHistory()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        Result r = run({QStringLiteral("archive"), QStringLiteral("--database"), db, QStringLiteral("--cutoff"), QStringLiteral("2026-9-1"),
                        QStringLiteral("--class"), QStringLiteral("小一班")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QStringLiteral("已存档 4 名儿童的体检（日期 2026-09-01）。\n"));
        QCOMPARE(run({QStringLiteral("archive"), QStringLiteral("--database"), db, QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")}).code, 0);
        r = run({QStringLiteral("history"), QStringLiteral("--database"), db, QStringLiteral("--child"), QStringLiteral("1")});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral("日期,班级,姓名,月龄,体重,身高,BMI,血色素,视力左,视力右,龋齿数,听力,体重评价,身高评价,结果"));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("2025-09-01,小一班,")));
        QVERIFY(lines.at(2).startsWith(QStringLiteral("2026-09-01,小一班,")));

        // A child that never was; one deleted since, whose check-ups stay.
        r = run({QStringLiteral("history"), QStringLiteral("--database"), db, QStringLiteral("--child"), QStringLiteral("99")});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.contains(QStringLiteral("没有编号为 99 的儿童")), qPrintable(r.err));
        {
            store::Database file(db);
            file.exec(QStringLiteral("DELETE FROM dat WHERE 编号 = 1"));
        }
        r = run({QStringLiteral("history"), QStringLiteral("--database"), db, QStringLiteral("--child"), QStringLiteral("1")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size(), 3);
        QVERIFY2(r.err.contains(QStringLiteral("已经删除")), qPrintable(r.err));
    }

    // The heading is set once and kept; notices for a class or its children
    // to follow up; a child named instead of numbered, refused with the
    // candidates where the name is not unique.
    void heading_notice_childByName()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const QStringList onDb{QStringLiteral("--database"), db};
        Result r = run(QStringList{QStringLiteral("heading"), QStringLiteral("--kindergarten"), QStringLiteral("阳光幼儿园"),
                                   QStringLiteral("--filled-by"), QStringLiteral("李老师")} + onDb);
        QCOMPARE(r.code, 0);
        r = run(QStringList{QStringLiteral("heading")} + onDb);
        QCOMPARE(r.out, QStringLiteral("幼儿园：阳光幼儿园\n体检单位（医生）：\n填表人：李老师\n消瘦、超重、肥胖按：年龄别BMI\n"));
        // What 消瘦, 超重 and 肥胖 are judged by: kept, and printed on the report.
        r = run(QStringList{QStringLiteral("heading"), QStringLiteral("--wasting-index"), QStringLiteral("weight")} + onDb);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(QStringLiteral("--wasting-index 应为 bmi")), qPrintable(r.err));
        r = run(QStringList{QStringLiteral("heading"), QStringLiteral("--wasting-index"), QStringLiteral("weight-for-height")} + onDb);
        QVERIFY2(r.out.endsWith(QStringLiteral("消瘦、超重、肥胖按：身高别体重\n")), qPrintable(r.out));
        const QString book = dir.filePath(QStringLiteral("统计.xlsx"));
        QCOMPARE(run(QStringList{QStringLiteral("report"), QStringLiteral("--cutoff"), QStringLiteral("2025-3-1"), QStringLiteral("--output"), book}
                     + onDb)
                     .code,
                 0);
        if (!haveWorkbookReader())
            TAVRISK_NEEDS("python3 with openpyxl is missing (scripts/setup installs it): the workbook cannot be read back");
        const QString title = sheetRows(readWorkbook(book), QStringLiteral("体检统计")).at(0).toArray().at(0).toString();
        QVERIFY2(title.contains(QStringLiteral("消瘦、超重、肥胖按身高别体重")), qPrintable(title));
        QCOMPARE(run(QStringList{QStringLiteral("heading"), QStringLiteral("--wasting-index"), QStringLiteral("bmi")} + onDb).code, 0);
        r = run(QStringList{QStringLiteral("heading"), QStringLiteral("--kindergarten"), QStringLiteral("一行\n两行")} + onDb);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("不能有换行")), qPrintable(r.err));

        const QString notices = dir.filePath(QStringLiteral("告知书.pdf"));
        r = run(QStringList{QStringLiteral("notice"), QStringLiteral("--cutoff"), QStringLiteral("2025-3-1"), QStringLiteral("--class"),
                            QStringLiteral("大一班"), QStringLiteral("--output"), notices} + onDb);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(QStringLiteral("已写出 4 名儿童的告知书")), qPrintable(r.err));
        r = run(QStringList{QStringLiteral("notice"), QStringLiteral("--cutoff"), QStringLiteral("2025-3-1"), QStringLiteral("--class"),
                            QStringLiteral("大一班"), QStringLiteral("--follow-up"), QStringLiteral("--output"), notices} + onDb);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(QStringLiteral("已写出 2 名儿童的告知书")), qPrintable(r.err));

        // A child whose name no other child has, and the last child.
        QString name, id, className, lastId, lastClass;
        {
            store::Database file(db);
            QSqlQuery q = file.prepare(QStringLiteral("SELECT 姓名, 编号, 班级 FROM dat GROUP BY 姓名 HAVING count(*) = 1 ORDER BY 编号 LIMIT 1"));
            file.exec(q);
            QVERIFY(q.next());
            name = q.value(0).toString();
            id = q.value(1).toString();
            className = q.value(2).toString();
            QSqlQuery last = file.prepare(QStringLiteral("SELECT 编号, 班级 FROM dat ORDER BY 编号 DESC LIMIT 1"));
            file.exec(last);
            QVERIFY(last.next());
            lastId = last.value(0).toString();
            lastClass = last.value(1).toString();
        }
        QCOMPARE(run(QStringList{QStringLiteral("archive"), QStringLiteral("--cutoff"), QStringLiteral("2025-3-1")} + onDb).code, 0);
        r = run(QStringList{QStringLiteral("history"), QStringLiteral("--child"), QStringLiteral(" ") + name} + onDb);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, run(QStringList{QStringLiteral("history"), QStringLiteral("--child"), id} + onDb).out);
        r = run(QStringList{QStringLiteral("notice"), QStringLiteral("--cutoff"), QStringLiteral("2025-3-1"), QStringLiteral("--child"), name,
                            QStringLiteral("--output"), notices} + onDb);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(QStringLiteral("已写出 1 名儿童的告知书")), qPrintable(r.err));
        {
            store::Database file(db);
            QSqlQuery rename = file.prepare(QStringLiteral("UPDATE dat SET 姓名 = ? WHERE 编号 = ?"));
            rename.bindValue(0, name);
            rename.bindValue(1, lastId);
            file.exec(rename);
        }
        r = run(QStringList{QStringLiteral("chart"), QStringLiteral("--child"), name, QStringLiteral("--output"),
                            dir.filePath(QStringLiteral("c.pdf"))} + onDb);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("有 2 名儿童名叫“%1”：编号 %2（%3）、编号 %4（%5）").arg(name, id, className, lastId, lastClass)), qPrintable(r.err));
        r = run(QStringList{QStringLiteral("history"), QStringLiteral("--child"), QStringLiteral("没有这人")} + onDb);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("没有名叫“没有这人”的儿童")), qPrintable(r.err));
    }

    // The plan changes nothing; --yes moves every class at once, as mapped.
    void promote_planThenYes()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const auto bytes = [&] { return contentsOf(db); };
        const QByteArray before = bytes();
        Result r = run({QStringLiteral("promote"), QStringLiteral("--database"), db, QStringLiteral("--map"), QStringLiteral("大三班=大三班")});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("小一班，4 名儿童 → 中一班")));
        QVERIFY(r.out.contains(QStringLiteral("大三班，4 名儿童 → 大三班")));
        QVERIFY(r.err.contains(QStringLiteral("尚未存档")));
        QCOMPARE(bytes(), before);
        r = run({QStringLiteral("promote"), QStringLiteral("--database"), db, QStringLiteral("--map"), QStringLiteral("大三班=大三班"),
                 QStringLiteral("--map=大二班=大三班"), QStringLiteral("--yes")});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("已升班 32 名儿童。")));
        r = run({QStringLiteral("list"), QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("大三班")});
        QCOMPARE(r.out.count(QLatin1Char('\n')), 1 + 12); // 中三班, 大二班 and the 大三班 that stayed
        // The graduates (大一班's four) are kept, and left out on request and by the report.
        r = run({QStringLiteral("list"), QStringLiteral("--database"), db, QStringLiteral("--in-kindergarten")});
        QCOMPARE(r.out.count(QLatin1Char('\n')), 1 + 36 - 4);
        r = run({QStringLiteral("report"), QStringLiteral("--database"), db, QStringLiteral("--cutoff"), QStringLiteral("2026-9-1"), QStringLiteral("--output"),
                 QStringLiteral("-")});
        QVERIFY2(!r.out.contains(QStringLiteral("已毕业")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("合计,32,")), qPrintable(r.out));
        r = run({QStringLiteral("promote"), QStringLiteral("--database"), db, QStringLiteral("--undo")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("已撤销上次升班：32 名儿童回到原班。\n"));
        r = run({QStringLiteral("list"), QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("大三班")});
        QCOMPARE(r.out.count(QLatin1Char('\n')), 1 + 4);
    }

    // A class list: the preview changes nothing; --yes writes it all; a
    // refused row or a file that cannot be read writes nothing and exits 1.
    void importRoster_previewYesAndRefusals()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const auto bytes = [&] { return contentsOf(db); };
        const auto file = [&](const QString &name, const QString &text) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(text.toUtf8());
            return f.fileName();
        };
        const QString list = file(QStringLiteral("一班.csv"), QStringLiteral("姓名,性别代码,出生年月,体重\n高一鸣,1,2023-7,15.2\n新同学,2,2022-9,14\n"));
        const QStringList onDb{QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("小一班"), QStringLiteral("--map"),
                               QStringLiteral("性别代码=性别")};
        const QByteArray before = bytes();
        Result r = run(QStringList{QStringLiteral("import-roster"), list} + onDb);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("新儿童 1 名，更新 1 名，不变 0 名，不能导入 0 行")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("B 列“性别代码”→性别")), qPrintable(r.out));
        QCOMPARE(bytes(), before);
        r = run(QStringList{QStringLiteral("import-roster"), list, QStringLiteral("--yes")} + onDb);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("已导入：新儿童 1 名，更新 1 名")), qPrintable(r.out));
        r = run({QStringLiteral("list"), QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("小一班")});
        QVERIFY2(r.out.contains(QStringLiteral("小一班,高一鸣,男,2023-7,4.8,4.9,15.2,99,118,,")), qPrintable(r.out));
        QVERIFY2(r.out.endsWith(QStringLiteral("小一班,新同学,女,2022-9,,,14,,,,\n")), qPrintable(r.out));
        const QByteArray imported = bytes();
        const QString bad = file(QStringLiteral("bad.csv"), QStringLiteral("姓名,性别,出生年月\n甲,男,2023-7\n乙,男,2023.13\n"));
        r = run({QStringLiteral("import-roster"), bad, QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("小一班"),
                 QStringLiteral("--yes")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QStringLiteral("第 3 行：C 列“出生年月”：“2023.13”不是出生年月")), qPrintable(r.out));
        QVERIFY2(r.err.contains(QStringLiteral("有 1 行不能导入，没有写入任何数据")), qPrintable(r.err));
        QCOMPARE(bytes(), imported);
        r = run({QStringLiteral("import-roster"), file(QStringLiteral("x.xlsx"), QStringLiteral("PK")), QStringLiteral("--database"), db,
                 QStringLiteral("--yes")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("不是能读的 Excel 工作簿")), qPrintable(r.err));
        QCOMPARE(bytes(), imported);
    }

    // A preview writes nothing anywhere: an older database is not brought
    // up to date, nor an old program's dat.mdb beside a missing one brought in.
    void importRoster_previewWritesNothing()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        execOn(db, QStringLiteral("UPDATE meta SET value = '%1' WHERE key = 'schema_version'").arg(store::schema::kVersion - 1));
        const QString list = dir.filePath(QStringLiteral("list.csv"));
        {
            QFile f(list);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("姓名,性别,出生年月\n新同学,女,2023-7\n").toUtf8());
        }
        const QByteArray before = contentsOf(db);
        Result r = run({QStringLiteral("import-roster"), list, QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("小一班")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("数据库是旧版本（第 %1 版），导入（加 --yes）时会先把它更新到第 %2 版")
                                    .arg(store::schema::kVersion - 1)
                                    .arg(store::schema::kVersion)),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("新儿童 1 名")), qPrintable(r.out));
        QCOMPARE(contentsOf(db), before);

        QTemporaryDir legacyDir;
        QVERIFY(QFile::copy(QStringLiteral(TAVRISK_FIXTURES "/dat.mdb"), legacyDir.filePath(QStringLiteral("dat.mdb"))));
        const QString datDb = legacyDir.filePath(QStringLiteral("dat.db"));
        const QStringList onLegacy{QStringLiteral("import-roster"), list, QStringLiteral("--database"), datDb, QStringLiteral("--class"),
                                   QStringLiteral("小一班")};
        r = run(onLegacy);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("还没有导入")) && r.err.contains(QStringLiteral("加 --yes")), qPrintable(r.err));
        QCOMPARE(QDir(legacyDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("dat.mdb")});
        r = run(onLegacy + QStringList{QStringLiteral("--yes")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("已从旧版数据库")) && r.out.contains(QStringLiteral("已导入：新儿童 1 名")), qPrintable(r.out + r.err));
    }

    // Files small on disk that would take gigabytes once read are refused
    // early, the program's peak memory staying small: the limits hold over
    // the whole file, not each part of it.
    void importRoster_hugeOnceReadRefusedInLittleMemory_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        QTest::newRow("a million tiny shared texts") << QStringLiteral("strings") << QStringLiteral("里的文字超过 100 万条");
        QTest::newRow("parts that unpack to more than 512 MB together") << QStringLiteral("parts") << QStringLiteral("解压后超过 512 MB");
        QTest::newRow("elements nested 100,000 deep") << QStringLiteral("nested") << QStringLiteral("文件已损坏");
        QTest::newRow("a CSV header of 20,000 columns") << QStringLiteral("columns") << QStringLiteral("第 1 行超过 16384 列");
    }

    void importRoster_hugeOnceReadRefusedInLittleMemory()
    {
        QFETCH(QString, kind);
        QFETCH(QString, words);
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const QString file = dir.filePath(kind + (kind == QLatin1String("columns") ? QStringLiteral(".csv") : QStringLiteral(".xlsx")));
        QProcess make;
        make.start(QStringLiteral("python3"), {QStringLiteral(TAVRISK_IMPORT_TESTS "/bigworkbooks.py"), kind, file});
        QVERIFY(make.waitForFinished(120000) && make.exitCode() == 0);
        const QByteArray before = contentsOf(db);
        // The program's peak memory as the system counted it, for its parent.
        QProcess measured;
        measured.start(QStringLiteral("python3"),
                       {QStringLiteral("-c"),
                        QStringLiteral("import resource, subprocess, sys\n"
                                       "r = subprocess.run(sys.argv[1:], capture_output=True)\n"
                                       "print(r.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
                                       "sys.stdout.write(r.stderr.decode())\n"),
                        QStringLiteral(TAVRISK_BINARY), QStringLiteral("import-roster"), file, QStringLiteral("--database"), db,
                        QStringLiteral("--class"), QStringLiteral("小一班"), QStringLiteral("--yes")});
        QVERIFY(measured.waitForFinished(300000));
        const QString output = QString::fromUtf8(measured.readAllStandardOutput());
        const QStringList figures = output.section(u'\n', 0, 0).split(u' ');
        QCOMPARE(figures.value(0), QStringLiteral("1"));
        QVERIFY2(output.contains(words), qPrintable(output));
        const qint64 peakKilobytes = figures.value(1).toLongLong();
        QVERIFY(peakKilobytes > 0);
#ifndef __SANITIZE_ADDRESS__ // whose shadow memory and quarantine of freed blocks are no part of the program's
        QVERIFY2(peakKilobytes < 100 * 1024, qPrintable(output));
#endif
        QCOMPARE(contentsOf(db), before);
    }

    // Old workbooks are read in a child process of the program: a list
    // saved by LibreOffice comes in; a damaged file that upsets the reader
    // is said to be damaged, and so is a sheet that is not there.
    void importRoster_oldWorkbookInAChildProcess()
    {
        if (!haveLibreOffice())
            TAVRISK_NEEDS("LibreOffice");
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        QFile csv(dir.filePath(QStringLiteral("list.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write(QStringLiteral("姓名,性别,出生日期,体重\n新同学,女,2022/9/1,14\n高一鸣,男,2023-7,15.2\n").toUtf8());
        csv.close();
        QProcess office;
        office.start(QStringLiteral("libreoffice"), {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                                                     QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:44,34,76"),
                                                     QStringLiteral("--convert-to"), QStringLiteral("xls"), QStringLiteral("--outdir"), dir.path(),
                                                     csv.fileName()});
        QVERIFY(office.waitForFinished(180000) && office.exitCode() == 0);
        const QString xls = dir.filePath(QStringLiteral("list.xls"));
        Result r = run({QStringLiteral("import-roster"), xls, QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("小一班"),
                        QStringLiteral("--yes")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("工作表“list”第 1 行是表头")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("已导入：新儿童 1 名，更新 1 名，不变 0 名")), qPrintable(r.out));
        r = run({QStringLiteral("import-roster"), xls, QStringLiteral("--database"), db, QStringLiteral("--sheet"), QStringLiteral("大班")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("没有工作表“大班”（有：list）")), qPrintable(r.err));
        r = run({QStringLiteral("import-roster"), QStringLiteral(TAVRISK_SHEET_FIXTURES "/upsets-freexl.xls"), QStringLiteral("--database"), db,
                 QStringLiteral("--yes")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("已损坏")), qPrintable(r.err));
        // A small file whose dimensions declare 65,536 × 256 cells: the reader
        // would make room for them all; it is said to be unreadable, with
        // what to do, and nothing is written. (The address sanitizer's
        // shadow memory leaves no room for a bound on the child's memory.)
#ifndef __SANITIZE_ADDRESS__
        QFile file(xls);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        const qsizetype dimensions = bytes.indexOf(QByteArray("\x00\x02\x0e\x00", 4));
        QVERIFY(dimensions > 0);
        bytes.replace(dimensions + 4, 14, QByteArray("\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x01\x00\x00", 14));
        QFile declared(dir.filePath(QStringLiteral("declared.xls")));
        QVERIFY(declared.open(QIODevice::WriteOnly));
        declared.write(bytes);
        declared.close();
        const QByteArray before = contentsOf(db);
        r = run({QStringLiteral("import-roster"), declared.fileName(), QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("小一班"),
                 QStringLiteral("--yes")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("另存为 .xlsx 后再导入")), qPrintable(r.err));
        QCOMPARE(contentsOf(db), before);
#endif
    }

    // The chart as PNG and PDF without a display; a child that is not there.
    void chart_pngAndPdf()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            bare.remove(QString::fromLatin1(name));
        for (const QString &name : {QStringLiteral("曲线.png"), QStringLiteral("曲线.pdf")}) {
            const QString path = dir.filePath(name);
            const Result r = run({QStringLiteral("chart"), QStringLiteral("--database"), db, QStringLiteral("--child"), QStringLiteral("3"),
                                  QStringLiteral("--output"), path},
                                 QString(), bare);
            QCOMPARE(r.code, 0);
            QVERIFY(QFileInfo(path).size() > 10000);
        }
        const Result missing = run({QStringLiteral("chart"), QStringLiteral("--database"), db, QStringLiteral("--child"), QStringLiteral("999"),
                                    QStringLiteral("--output"), dir.filePath(QStringLiteral("x.png"))});
        QCOMPARE(missing.code, 1);
        QVERIFY(missing.err.contains(QStringLiteral("没有编号为 999 的儿童")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("x.png"))));
    }

    // The desktop entry passes the freedesktop checker without a remark and
    // starts the program by its name on PATH, with its own icon.
    void desktopEntry_valid()
    {
        const QString entry = QStringLiteral(TAVRISK_SOURCE_DIR "/packaging/tavrisk.desktop");
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {entry});
        if (!validate.waitForStarted())
            TAVRISK_NEEDS("desktop-file-validate is missing (scripts/setup installs desktop-file-utils)");
        QVERIFY(validate.waitForFinished(60000));
        QCOMPARE(validate.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError()), QString());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(QStringLiteral("\nExec=tavrisk\n")));
        QVERIFY(text.contains(QStringLiteral("\nIcon=tavrisk\n")));
        QVERIFY(text.contains(QStringLiteral("\nName[zh_CN]=")));
        QVERIFY(QFile::exists(QStringLiteral(TAVRISK_SOURCE_DIR "/packaging/icons/tavrisk.svg")));
    }

    // Without a cut-off: the last run's (as the window's report box), and
    // the notice says which; today where no run kept one.
    void report_withoutCutoff_lastRunsOrToday()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const QStringList report{QStringLiteral("report"), QStringLiteral("--database"), db, QStringLiteral("--output"), QStringLiteral("-")};
        Result r = run(report);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(QStringLiteral("您没有输入截至日期")), qPrintable(r.err));
        r = run({QStringLiteral("evaluate"), QStringLiteral("--database"), db, QStringLiteral("--cutoff"), QStringLiteral("2026-3-1")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = run(report);
        QCOMPARE(r.code, 0);
        QVERIFY2(r.err.contains(QStringLiteral("没有给出截止日期，用上次评价或统计的截止日期 2026-3-1")), qPrintable(r.err));
        const Result given = run(report + QStringList{QStringLiteral("--cutoff"), QStringLiteral("2026-3-1")});
        QCOMPARE(given.out, r.out);
        QVERIFY2(given.err.isEmpty(), qPrintable(given.err));
    }

    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, says);
        const Result r = run(arguments);
        QCOMPARE(r.code, code);
        QVERIFY2((r.out + r.err).contains(says), qPrintable(r.out + r.err));
        if (code == 2)
            QVERIFY(r.err.contains(QStringLiteral("用法")));
    }

    void initEvaluateListExport_onOneFile()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("幼儿园 数据.db"));
        QCOMPARE(run({QStringLiteral("init"), db, QStringLiteral("--demo")}).code, 0);
        Result r = run({QStringLiteral("init"), db});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.startsWith(QStringLiteral("文件已存在，不会覆盖")));
        QVERIFY(r.err.trimmed().endsWith(QLatin1Char('.')));

        r = run({QStringLiteral("evaluate"), QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("大一班")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err.trimmed().split(QLatin1Char('\n')),
                 (QStringList{QStringLiteral("您没有输入截至日期，程序自动按当前日期进行计算！"), QStringLiteral("已评价 4 名儿童。")}));
        r = run({QStringLiteral("list"), QStringLiteral("--database"), db, QStringLiteral("--class"), QStringLiteral("大一班"),
                 QStringLiteral("--sort"), QStringLiteral("出生年月 DESC")});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        for (const QString &line : lines.mid(1)) {
            const QStringList cells = line.split(QLatin1Char(','));
            QCOMPARE(cells.at(0), QStringLiteral("大一班"));
            QVERIFY(!cells.at(9).isEmpty() && !cells.at(10).isEmpty());
        }
        r = run({QStringLiteral("export"), QStringLiteral("--database"), db, QStringLiteral("--output"), dir.filePath(QStringLiteral("x.xlsx"))});
        QCOMPARE(r.code, 0);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("x.xlsx"))));
    }

    void failures_exitOneWithTheMessage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("bad cut-off") << QStringList{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2007-2-30")}
                                     << QStringLiteral("'2007-2-30' is not a valid date.");
        QTest::newRow("bad cut-off, empty class") << QStringList{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2007-13-1"),
                                                                 QStringLiteral("--class"), QStringLiteral("托班")}
                                                  << QStringLiteral("'2007-13-1' is not a valid date.");
        QTest::newRow("unknown class") << QStringList{QStringLiteral("evaluate"), QStringLiteral("--cutoff"), QStringLiteral("2026-9-1"),
                                                      QStringLiteral("--class"), QStringLiteral("大一帮")}
                                       << QStringLiteral("没有班级为“大一帮”的儿童，没有评价任何儿童.");
        QTest::newRow("bad sort") << QStringList{QStringLiteral("list"), QStringLiteral("--sort"), QStringLiteral("年龄 ASC")}
                                  << QStringLiteral("ADOQuery5: Field '年龄' not found.");
        // Not read as SQL: no child has that class, and it is none of the kindergarten's.
        QTest::newRow("quote in class") << QStringList{QStringLiteral("list"), QStringLiteral("--class"), QStringLiteral("x' OR '1'='1")}
                                        << QStringLiteral("没有班级为“x' OR '1'='1”的儿童.");
        // Every command that takes --class refuses a class nobody is in and that no kindergarten has.
        const QString typo = QStringLiteral("小1班");
        const QString refused = QStringLiteral("没有班级为“小1班”的儿童.");
        QTest::newRow("unknown class, report") << QStringList{QStringLiteral("report"), QStringLiteral("--class"), typo, QStringLiteral("--output"), QStringLiteral("-")}
                                               << refused;
        QTest::newRow("unknown class, archive") << QStringList{QStringLiteral("archive"), QStringLiteral("--class"), typo} << refused;
        QTest::newRow("unknown class, export") << QStringList{QStringLiteral("export"), QStringLiteral("--class"), typo, QStringLiteral("--output"),
                                                              QDir::temp().filePath(QStringLiteral("never-written.xlsx"))}
                                               << refused;
        QTest::newRow("a class list measured on a day to come")
            << QStringList{QStringLiteral("import-roster"), QDir::temp().filePath(QStringLiteral("never-read.csv")), QStringLiteral("--date"),
                           QStringLiteral("2999-1-1"), QStringLiteral("--yes")}
            << QStringLiteral("测量日期 2999-1-1 晚于今天.");
        QTest::newRow("a known class without children is no typo") << QStringList{QStringLiteral("list"), QStringLiteral("--class"), QStringLiteral("已毕业")}
                                                                   << QString();
    }
    void failures_exitOneWithTheMessage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const Result r = run(arguments + QStringList{QStringLiteral("--database"), db});
        if (message.isEmpty()) {
            QCOMPARE(r.code, 0);
            QCOMPARE(r.out.count(QLatin1Char('\n')), 1); // the header: no class of that name
            return;
        }
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err.trimmed(), message);
    }

    void evaluate_saysWhatItDid_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        QTest::newRow("a class without children") << QStringList{QStringLiteral("--class"), QStringLiteral("托班")}
                                                  << QStringLiteral("没有评价任何儿童：托班中没有儿童。");
        QTest::newRow("children passed over") << QStringList{QStringLiteral("--class"), QStringLiteral("小一班")}
                                              << QStringLiteral("已评价 2 名儿童；未评价：1 名性别不是“男”或“女”，1 名缺体重/身高。");
    }
    void evaluate_saysWhatItDid()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("dat.db"));
        QCOMPARE(run({QStringLiteral("init"), db}).code, 0);
        execOn(db, QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) VALUES "
                                  "('小一班', '甲', '男', '2023-5', 12, 90), ('小一班', '乙', '女', '2023-5', 12, 90), "
                                  "('小一班', '丙', 'M', '2023-5', 12, 90), ('小一班', '丁', '女', '2023-5', NULL, 90)"));
        const Result r = run(QStringList{QStringLiteral("evaluate"), QStringLiteral("--database"), db, QStringLiteral("--cutoff"),
                                         QStringLiteral("2026-9-1")} + arguments);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err.trimmed(), says);
    }

    // A view of many pages of rows: every child is graded and kept, with and
    // without a class, in the table's order and sorted.
    void evaluateAndArchive_everyChildOfALargeView_data()
    {
        QTest::addColumn<QStringList>("view");
        QTest::addColumn<int>("children");
        QTest::newRow("all") << QStringList{} << 700;
        QTest::newRow("one class") << QStringList{QStringLiteral("--class"), QStringLiteral("小一班")} << 350;
        QTest::newRow("sorted") << QStringList{QStringLiteral("--sort"), QStringLiteral("姓名 DESC")} << 700;
    }
    void evaluateAndArchive_everyChildOfALargeView()
    {
        QFETCH(QStringList, view);
        QFETCH(int, children);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("dat.db"));
        QCOMPARE(run({QStringLiteral("init"), db}).code, 0);
        execOn(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
                                  "INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) "
                                  "SELECT CASE i % 2 WHEN 0 THEN '小一班' ELSE '大一班' END, '童' || i, "
                                  "CASE i % 3 WHEN 0 THEN '女' ELSE '男' END, '2022-5', 12 + i % 5, 88 + i % 7 FROM n"));
        const QStringList onDb{QStringLiteral("--database"), db, QStringLiteral("--cutoff"), QStringLiteral("2025-9-1")};
        const Result graded = run(QStringList{QStringLiteral("evaluate")} + onDb + view);
        QCOMPARE(graded.code, 0);
        QCOMPARE(graded.err.trimmed(), QStringLiteral("已评价 %1 名儿童。").arg(children));
        // archive takes no sort: it keeps the children of the class, or all.
        const Result kept = run(QStringList{QStringLiteral("archive")} + onDb + view.mid(0, view.contains(QStringLiteral("--sort")) ? 0 : 2));
        QCOMPARE(kept.code, 0);
        QCOMPARE(kept.err.trimmed(), QStringLiteral("已存档 %1 名儿童的体检（日期 2025-09-01）。").arg(children));
    }

    // Where standard output cannot take what is written, the command fails.
    void fullOutput_exitsOne_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("list") << QStringList{QStringLiteral("list")};
        QTest::newRow("help") << QStringList{QStringLiteral("--help")};
        QTest::newRow("version") << QStringList{QStringLiteral("--version")};
    }
    void fullOutput_exitsOne()
    {
        QFETCH(QStringList, arguments);
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const Result r = run(arguments + QStringList{QStringLiteral("--database"), db}, QStringLiteral("/dev/full"));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("不能写出结果")), qPrintable(r.err));
    }

    // export never writes over what the program reads, nor into what is no file.
    // Every command that writes a file refuses the files it must not touch;
    // special files are made in the test's own folder, never the machine's.
    void outputs_refuseFilesTheyMustNotTouch_data()
    {
        QTest::addColumn<QString>("command"); // export, report, chart or notice
        QTest::addColumn<QString>("output"); // in the database's folder; "<fifo>", "<folder>", "<device>" made there
        QTest::addColumn<QString>("message");
        const QList<QPair<QString, QString>> outputs{
            {QStringLiteral("dat.db"), QStringLiteral("程序正在读这个文件")},
            {QStringLiteral("sub/../dat.db"), QStringLiteral("程序正在读这个文件")},
            {QStringLiteral("<link to dat.db>"), QStringLiteral("程序正在读这个文件")},
            {QStringLiteral("dat.mdb"), QStringLiteral("程序正在读这个文件")},
            {QStringLiteral("<fifo>"), QStringLiteral("不是普通文件")},
            {QStringLiteral("<folder>"), QStringLiteral("不是普通文件")},
            {QStringLiteral("<device>"), QStringLiteral("不是普通文件")},
            {QStringLiteral("<the database, named as an output>"), QStringLiteral("程序正在读这个文件")},
            // The database named as the user did not: every spelling of the same file.
            {QStringLiteral("./dat.db"), QStringLiteral("程序正在读这个文件")},
            {QStringLiteral("sub//..//dat.db"), QStringLiteral("程序正在读这个文件")},
            {QStringLiteral("<relative path to dat.db>"), QStringLiteral("程序正在读这个文件")},
            {QStringLiteral("<folder link>/dat.db"), QStringLiteral("程序正在读这个文件")},
            {QStringLiteral("<hard link to dat.db>"), QStringLiteral("程序正在读这个文件")}};
        // The names that carry the command's ending: a chart is only PDF or PNG, notices
        // only PDF; for them other names are wrong usage.
        const QStringList withEnding{QStringLiteral("<fifo>"), QStringLiteral("<folder>"), QStringLiteral("<device>"), QStringLiteral("<link to dat.db>"),
                                     QStringLiteral("<the database, named as an output>"), QStringLiteral("<hard link to dat.db>")};
        for (const QString &command : {QStringLiteral("export"), QStringLiteral("report"), QStringLiteral("chart"), QStringLiteral("notice")}) {
            for (auto [output, message] : outputs) {
                if ((command == QLatin1String("chart") || command == QLatin1String("notice")) && !withEnding.contains(output))
                    message = command + QStringLiteral(" 需要");
                QTest::addRow("%s onto %s", qPrintable(command), qPrintable(output)) << command << output << message;
            }
        }
    }
    void outputs_refuseFilesTheyMustNotTouch()
    {
        QFETCH(QString, command);
        QFETCH(QString, output);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString db = demoDatabase(dir);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QFile legacy(dir.filePath(QStringLiteral("dat.mdb")));
        QVERIFY(legacy.open(QIODevice::WriteOnly));
        legacy.write("old program's data");
        legacy.close();
        // The name's ending is the command's form; the special file is made under it.
        const QString ending = command == QLatin1String("export") ? QStringLiteral(".xlsx") : QStringLiteral(".pdf");
        QString path = dir.filePath(output);
        if (output == QLatin1String("<the database, named as an output>")) {
            path = dir.filePath(QStringLiteral("kids") + ending);
            QVERIFY(QFile::rename(db, path));
            db = path;
        }
        if (output == QLatin1String("<fifo>")) {
            path = dir.filePath(QStringLiteral("pipe") + ending);
            QCOMPARE(QProcess::execute(QStringLiteral("mkfifo"), {path}), 0);
        } else if (output == QLatin1String("<folder>")) {
            path = dir.filePath(QStringLiteral("folder") + ending);
            QVERIFY(QDir(dir.path()).mkdir(QFileInfo(path).fileName()));
        } else if (output == QLatin1String("<device>")) {
            // A null device of the test's own (making one needs root).
            path = dir.filePath(QStringLiteral("device") + ending);
            if (QProcess::execute(QStringLiteral("mknod"), {path, QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("3")}) != 0)
                TAVRISK_NEEDS("making a device node needs root");
        } else if (output == QLatin1String("<link to dat.db>")) {
            path = dir.filePath(QStringLiteral("link") + ending);
            QVERIFY(QFile::link(db, path));
        } else if (output == QLatin1String("<hard link to dat.db>")) {
            path = dir.filePath(QStringLiteral("hard") + ending);
            QCOMPARE(QProcess::execute(QStringLiteral("ln"), {db, path}), 0);
        } else if (output == QLatin1String("<folder link>/dat.db")) {
            QVERIFY(QFile::link(dir.path(), dir.filePath(QStringLiteral("linked"))));
            path = dir.filePath(QStringLiteral("linked/dat.db"));
        } else if (output == QLatin1String("<relative path to dat.db>")) {
            path = QDir::current().relativeFilePath(db);
            QVERIFY(QFileInfo(path).isRelative());
        }
        QStringList args{command, QStringLiteral("--database"), db, QStringLiteral("--output"), path};
        if (command == QLatin1String("chart"))
            args << QStringLiteral("--child") << QStringLiteral("1");
        const QByteArray before = [&] { QFile f(db); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        const Result r = run(args);
        QCOMPARE(r.code, message.endsWith(QStringLiteral(" 需要")) ? 2 : 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QFile after(db);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        QVERIFY(legacy.open(QIODevice::ReadOnly));
        QCOMPARE(legacy.readAll(), QByteArray("old program's data"));
        const QFileInfo left(path);
        if (output == QLatin1String("<device>"))
            QVERIFY(!left.isFile() && left.exists());
        else if (output == QLatin1String("<fifo>") || output == QLatin1String("<folder>"))
            QVERIFY(!left.isFile());
    }

    // A link to a workbook: the file it points to gets the new workbook, the link stays.
    void export_throughALink_writesTheFileItPointsTo()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        const QString real = dir.filePath(QStringLiteral("名单.xlsx"));
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        const QString link = dir.filePath(QStringLiteral("最新.xlsx"));
        QVERIFY(QFile::link(real, link));
        const Result r = run({QStringLiteral("export"), QStringLiteral("--database"), db, QStringLiteral("--output"), link});
        QCOMPARE(r.code, 0);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo(real).size() > 1000);
    }

    // Part files that an ended program left (a killed export or import) go
    // when the program next works there; a running program's stay.
    void partFilesOfEndedPrograms_areRemoved()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        QProcess ended;
        ended.start(QStringLiteral(TAVRISK_BINARY), {QStringLiteral("--version")});
        QVERIFY(ended.waitForStarted());
        const qint64 gone = ended.processId();
        QVERIFY(ended.waitForFinished());
        const auto part = [&](const QString &target, qint64 pid) {
            const QString path = dir.filePath(QStringLiteral(".%1.%2.Ab12Cd.part").arg(target).arg(pid));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("half");
            return path;
        };
        const QString staleDatabase = part(QStringLiteral("dat.db"), gone);
        const QString staleWorkbook = part(QStringLiteral("x.xlsx"), gone);
        const QString running = part(QStringLiteral("x.xlsx"), QCoreApplication::applicationPid());
        QCOMPARE(run({QStringLiteral("list"), QStringLiteral("--database"), db}).code, 0);
        QVERIFY(!QFile::exists(staleDatabase));
        QVERIFY(QFile::exists(staleWorkbook));
        QCOMPARE(run({QStringLiteral("export"), QStringLiteral("--database"), db, QStringLiteral("--output"), dir.filePath(QStringLiteral("x.xlsx"))}).code, 0);
        QVERIFY(!QFile::exists(staleWorkbook));
        QVERIFY(QFile::exists(running));
    }

    // Two programs making the same new database: one succeeds, the other is refused.
    void init_concurrently_neverReplaces()
    {
        QTemporaryDir dir;
        for (int round = 0; round < 5; ++round) {
            const QString db = dir.filePath(QStringLiteral("new%1.db").arg(round));
            std::vector<std::unique_ptr<QProcess>> processes;
            for (int i = 0; i < 6; ++i) {
                processes.push_back(std::make_unique<QProcess>());
                processes.back()->start(QStringLiteral(TAVRISK_BINARY), {QStringLiteral("init"), db, QStringLiteral("--demo")});
            }
            int succeeded = 0;
            for (auto &p : processes) {
                QVERIFY(p->waitForFinished(60000));
                succeeded += p->exitCode() == 0 ? 1 : 0;
            }
            QCOMPARE(succeeded, 1);
        }
    }

    // No display: a message that points to the commands, not an abort.
    void window_withoutDisplay_saysSo_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("none set") << QString();
        QTest::newRow("one that is not there") << QStringLiteral(":97");
    }
    void window_withoutDisplay_saysSo()
    {
        QFETCH(QString, display);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("DISPLAY"));
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        QTemporaryDir dir;
        const Result r = run({QStringLiteral("--database"), dir.filePath(QStringLiteral("dat.db"))}, QString(), environment);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("没有图形显示，不能打开窗口")), qPrintable(r.err));
    }

    // A child the run cannot grade stops nothing: the others are graded, it
    // is named, and the command says the run was not whole (exit 1).
    void evaluate_childNotGradable_othersGradedExitOne()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        execOn(db, QStringLiteral("UPDATE dat SET 出生年月 = '2022-13', 体重评价 = '上' WHERE 编号 = 1"));
        execOn(db, QStringLiteral("UPDATE dat SET 体重评价 = NULL, 身高评价 = NULL WHERE 编号 <> 1"));
        const Result r = run({QStringLiteral("evaluate"), QStringLiteral("--database"), db, QStringLiteral("--cutoff"), QStringLiteral("2026-9-1")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("1 名不能评价（评价已清空）")), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("不能评价的儿童（评价已清空）：\n编号 1，")) && r.err.contains(QStringLiteral("出生年月“2022-13”不是有效的年月")),
                 qPrintable(r.err));
        const Result listed = run({QStringLiteral("list"), QStringLiteral("--database"), db});
        const QStringList rows = listed.out.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(rows.size() > 3);
        QVERIFY2(rows.at(1).endsWith(QStringLiteral(",,")), qPrintable(rows.at(1))); // the child not graded: both grades empty
        QVERIFY2(!rows.last().endsWith(QStringLiteral(",,")), qPrintable(rows.last())); // the children after it graded
    }

    // A database in WAL mode that another program is reading: a read never
    // changes it, and a write waits its turn instead of failing.
    void walDatabaseWithAReader_readAndGraded()
    {
        QTemporaryDir dir;
        const QString db = demoDatabase(dir);
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        reader.setDatabaseName(db);
        QVERIFY(reader.open());
        {
            QSqlQuery q(reader);
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
            QVERIFY(q.exec(QStringLiteral("BEGIN")));
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM dat")) && q.next());
        }
        Result r = run({QStringLiteral("list"), QStringLiteral("--database"), db});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        r = run({QStringLiteral("evaluate"), QStringLiteral("--database"), db, QStringLiteral("--cutoff"), QStringLiteral("2026-9-1")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        {
            QSqlQuery q(reader);
            QVERIFY(q.exec(QStringLiteral("COMMIT")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        }
        reader.close();
        reader = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    }

    // Started through a link on PATH from another folder, the program still
    // takes dat.db from its own folder, not from the current one.
    void defaultDatabase_isBesideTheProgram_alsoThroughALink()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
        QVERIFY(QFile::link(QStringLiteral(TAVRISK_BINARY), dir.filePath(QStringLiteral("bin/tavrisk"))));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("work")));
        QCOMPARE(run({QStringLiteral("init"), dir.filePath(QStringLiteral("work/dat.db"))}).code, 0);
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("bin")) + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        p.setProcessEnvironment(environment);
        p.setWorkingDirectory(dir.filePath(QStringLiteral("work")));
        p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("tavrisk --help && tavrisk list")});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput()), err = QString::fromUtf8(p.readAllStandardError());
        const QString beside = QDir(QFileInfo(QStringLiteral(TAVRISK_BINARY)).canonicalPath()).filePath(QStringLiteral("dat.db"));
        QVERIFY2(out.contains(QStringLiteral("缺省为程序文件夹中的 dat.db：") + beside), qPrintable(out));
        // list read the program's dat.db (or said it is missing), never work/dat.db.
        QVERIFY2(!err.contains(dir.filePath(QStringLiteral("work"))), qPrintable(err));
        if (p.exitCode() != 0)
            QVERIFY2(err.contains(beside), qPrintable(err));
    }

    void missingAndForeignDatabases()
    {
        QTemporaryDir dir;
        Result r = run({QStringLiteral("list"), QStringLiteral("--database"), dir.filePath(QStringLiteral("none.db"))});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains(QStringLiteral("找不到数据库文件")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.db"))));
        QFile junk(dir.filePath(QStringLiteral("junk.db")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        r = run({QStringLiteral("evaluate"), QStringLiteral("--database"), junk.fileName(), QStringLiteral("--cutoff"), QStringLiteral("2007-4-1")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("文件不是数据库")), qPrintable(r.err));
    }

    void importAccess_andLegacyBesideDefault()
    {
        QTemporaryDir dir;
        const QString mdb = QStringLiteral(TAVRISK_FIXTURES "/dat.mdb");
        const QString db = dir.filePath(QStringLiteral("new.db"));
        Result r = run({QStringLiteral("import-access"), mdb, QStringLiteral("--database"), db});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("40 名儿童")));
        r = run({QStringLiteral("import-access"), mdb, QStringLiteral("--database"), db});
        QCOMPARE(r.code, 1);
        QVERIFY(QFile::copy(mdb, dir.filePath(QStringLiteral("dat.mdb"))));
        // Reading creates nothing; a mistyped name is not a new import.
        const QString datDb = dir.filePath(QStringLiteral("dat.db"));
        for (const QString &command : {QStringLiteral("list"), QStringLiteral("export")}) {
            QStringList arguments{command, QStringLiteral("--database"), datDb};
            if (command == QLatin1String("export"))
                arguments << QStringLiteral("--output") << dir.filePath(QStringLiteral("x.xlsx"));
            r = run(arguments);
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(QStringLiteral("找不到数据库文件")), qPrintable(r.err));
        }
        r = run({QStringLiteral("evaluate"), QStringLiteral("--database"), dir.filePath(QStringLiteral("typo.db")), QStringLiteral("--cutoff"),
                 QStringLiteral("2007-4-1")});
        QCOMPARE(r.code, 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("dat.mdb"), QStringLiteral("new.db")}));
        // A command that writes imports the old file under the documented name.
        r = run({QStringLiteral("evaluate"), QStringLiteral("--database"), datDb, QStringLiteral("--class"), QStringLiteral("中二班"),
                 QStringLiteral("--cutoff"), QStringLiteral("2007-4-1")});
        QCOMPARE(r.code, 0);
        QVERIFY(r.err.contains(QStringLiteral("已从旧版数据库")));
        r = run({QStringLiteral("list"), QStringLiteral("--database"), datDb});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out.count(QLatin1Char('\n')), 41);
    }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
