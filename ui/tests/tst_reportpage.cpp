#include "reportpagewindow.h"
#include "support.h"

#include "store/growthlines.h"
#include "store/thresholds.h"
#include "store/normsets.h"
#include "ui/datagrid.h"
#include "ui/mainwindow.h"
#include "ui/reportpage.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

using namespace testsupport;

class ReportPageTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDatabase> m_file;
    RecordingDialogs m_dialogs;
    std::unique_ptr<ui::MainWindow> m_window;

    ui::HealthReportPage &open()
    {
        m_file = std::make_unique<TempDatabase>();
        const auto add = [&](const char *cls, const char *name, const char *sex, const char *birth, double weight, double height,
                             const char *hb) {
            m_file->exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高, 血色素, 视力左, 视力右) "
                                        "VALUES (?,?,?,?,?,?,?,'5.0','5.0')"),
                         {QString::fromUtf8(cls), QString::fromUtf8(name), QString::fromUtf8(sex), QString::fromUtf8(birth), weight,
                          height, QString::fromUtf8(hb)});
        };
        add("大一班", "甲", "男", "2019-6", 21.0, 116.0, "125");
        add("大一班", "乙", "女", "2019-8", 15.0, 115.0, "112");
        add("小一班", "丙", "男", "2021-7", 15.5, 100.0, "118");
        return openOnReportPage(m_window, m_file->path(), m_dialogs);
    }
    static QStringList column(QTableWidget *table, int c)
    {
        QStringList texts;
        for (int r = 0; r < table->rowCount(); ++r)
            texts << (table->item(r, c) ? table->item(r, c)->text() : QString());
        return texts;
    }

private slots:
    // The page after the six; the report of the view's class filter, with
    // the cut-off of its own box.
    void reportOfTheFilteredView()
    {
        ui::HealthReportPage &page = open();
        QCOMPARE(m_window->pages()->tabText(6), QStringLiteral("体检统计"));
        QCOMPARE(m_window->pages()->currentWidget(), &page);
        page.cutoffEdit()->setText(QStringLiteral("2024-12-1"));
        QTest::mouseClick(page.reportButton(), Qt::LeftButton);
        QCOMPARE(column(page.classTable(), 0), (QStringList{QStringLiteral("小一班"), QStringLiteral("大一班"), QStringLiteral("合计")}));
        QCOMPARE(column(page.classTable(), 1), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        QCOMPARE(column(page.followUpTable(), 2), QStringList{QStringLiteral("乙")});
        QVERIFY(page.followUpTable()->item(0, 12)->text().contains(QStringLiteral("消瘦")));
        QVERIFY(page.summary()->text().contains(QStringLiteral("需随访 1 名")));

        m_window->menuItem({QStringLiteral("筛选班级"), QStringLiteral("小一班")})->trigger();
        QTest::mouseClick(page.reportButton(), Qt::LeftButton);
        QCOMPARE(column(page.classTable(), 0), (QStringList{QStringLiteral("小一班"), QStringLiteral("合计")}));
        QCOMPARE(page.followUpTable()->rowCount(), 0);
        QVERIFY(m_dialogs.errors.isEmpty());

        // An empty box is today; a wrong date is the error box.
        page.cutoffEdit()->clear();
        QTest::mouseClick(page.reportButton(), Qt::LeftButton);
        QCOMPARE(page.cutoffEdit()->text(), evaluation::todayText());
        page.cutoffEdit()->setText(QStringLiteral("2024-13-1"));
        QTest::mouseClick(page.reportButton(), Qt::LeftButton);
        QCOMPARE(m_dialogs.errors, QStringList{QStringLiteral("'2024-13-1' is not a valid date")});
    }

    // A value typed in the grid and not yet saved counts.
    void pendingEditIsSavedFirst()
    {
        ui::HealthReportPage &page = open();
        store::RecordSet &children = m_window->session().children();
        children.moveTo(0);
        children.edit();
        children.field(QStringLiteral("血色素")).setText(QStringLiteral("100"));
        page.cutoffEdit()->setText(QStringLiteral("2024-12-1"));
        page.reportButton()->click();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 血色素 FROM dat WHERE 姓名 = '甲'")), QStringList{QStringLiteral("100")});
        QCOMPARE(column(page.followUpTable(), 2), (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
    }

    // The thresholds shown are the ones used and kept; a wrong one is
    // refused before anything is kept.
    void thresholdsEditedAreUsedAndKept()
    {
        ui::HealthReportPage &page = open();
        QTableWidget *table = page.thresholdTable();
        QCOMPARE(table->rowCount(), int(store::defaultThresholds().size()));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("血色素"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("110"));
        table->item(0, 3)->setText(QStringLiteral("120"));
        page.cutoffEdit()->setText(QStringLiteral("2024-12-1"));
        page.reportButton()->click();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT value FROM thresholds WHERE measure = 'haemoglobin' ORDER BY from_month")),
                 (QStringList{QStringLiteral("120"), QStringLiteral("120")}));
        QCOMPARE(column(page.followUpTable(), 2), (QStringList{QStringLiteral("乙"), QStringLiteral("丙")}));

        table->item(1, 1)->setText(QStringLiteral("六十"));
        page.findChild<QPushButton *>(QStringLiteral("ThresholdSave"))->click();
        QCOMPARE(m_dialogs.errors, QStringList{QStringLiteral("判定标准第 2 行：月龄应为整数")});
        table->item(1, 1)->setText(QStringLiteral("60"));
        page.findChild<QPushButton *>(QStringLiteral("ThresholdSave"))->click();
        QCOMPARE(m_dialogs.errors.last(), QStringLiteral("判定标准第 2 行：血色素的月龄 60～179 与第 1 行重叠"));
        QCOMPARE(m_file->texts(QStringLiteral("SELECT from_month FROM thresholds WHERE measure = 'haemoglobin' ORDER BY from_month")),
                 (QStringList{QStringLiteral("6"), QStringLiteral("72")}));

        page.findChild<QPushButton *>(QStringLiteral("ThresholdDefaults"))->click();
        page.findChild<QPushButton *>(QStringLiteral("ThresholdSave"))->click();
        QCOMPARE(store::readThresholds(*m_window->session().database()), store::defaultThresholds());
    }

    // 存档本次体检 keeps the children shown; the same date again asks first.
    void archiveAsksBeforeReplacing()
    {
        ui::HealthReportPage &page = open();
        page.cutoffEdit()->setText(QStringLiteral("2024-12-1"));
        page.findChild<QPushButton *>(QStringLiteral("ArchiveButton"))->click();
        QVERIFY(m_dialogs.questions.isEmpty());
        QCOMPARE(page.summary()->text(), QStringLiteral("已存档 3 名儿童的体检（日期 2024-12-01）。"));
        m_file->exec(QStringLiteral("UPDATE dat SET 体重 = 21.5 WHERE 姓名 = '甲'"));
        m_window->session().children().refresh();
        m_dialogs.answer = false;
        page.findChild<QPushButton *>(QStringLiteral("ArchiveButton"))->click();
        QCOMPARE(m_dialogs.questions.size(), 1);
        QVERIFY(m_dialogs.questions.first().contains(QStringLiteral("已有 3 名儿童 2024-12-01 的体检存档")));
        QCOMPARE(m_file->texts(QStringLiteral("SELECT weight FROM checkups WHERE name = '甲'")), QStringList{QStringLiteral("21")});
        m_dialogs.answer = true;
        page.findChild<QPushButton *>(QStringLiteral("ArchiveButton"))->click();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT weight FROM checkups WHERE name = '甲'")), QStringList{QStringLiteral("21.5")});
    }

    // The round on the page: since the last check-up kept, or since the day
    // in its box; a weight from before it is no weight of this check-up, and
    // the growth tab compares those weighed both times.
    void roundOfItsBox_andGrowth()
    {
        ui::HealthReportPage &page = open();
        m_file->exec(QStringLiteral("INSERT INTO checkups (child_id, date, weight, height) VALUES (1, '2024-09-01', 20.0, 112.0)"));
        m_file->exec(QStringLiteral("INSERT INTO child_checks (child_id, growth_day) VALUES (1, '2024-11-20'), (2, '2024-08-30')"));
        page.cutoffEdit()->setText(QStringLiteral("2024-12-1"));
        QTest::mouseClick(page.reportButton(), Qt::LeftButton);
        QVERIFY2(page.summary()->text().contains(QStringLiteral("体检 2 名")), qPrintable(page.summary()->text())); // 乙 was weighed before
        QVERIFY(column(page.followUpTable(), 12).join(QString()).contains(QStringLiteral("体重身高未检（现有值测于 2024-08-30）")));
        QCOMPARE(column(page.growthTable(), 2).last(), QStringLiteral("1")); // 甲, against the kept check-up
        page.findChild<QLineEdit *>(QStringLiteral("ReportSince"))->setText(QStringLiteral("2024-8-30"));
        QTest::mouseClick(page.reportButton(), Qt::LeftButton);
        QVERIFY2(page.summary()->text().contains(QStringLiteral("体检 3 名")), qPrintable(page.summary()->text()));
        page.findChild<QLineEdit *>(QStringLiteral("ReportSince"))->setText(QStringLiteral("2024-12-2"));
        QTest::mouseClick(page.reportButton(), Qt::LeftButton);
        QCOMPARE(m_dialogs.errors.size(), 1);
        QVERIFY2(m_dialogs.errors.first().contains(QStringLiteral("晚于截止日期")), qPrintable(m_dialogs.errors.first()));
    }

    // 新学年升班: the mapping shown (editable), the offer to keep the
    // check-up first, the plan to confirm; cancelled, nothing moves.
    void promoteByTheMappingShown()
    {
        ui::HealthReportPage &page = open();
        auto *tabs = page.findChild<QTabWidget *>(QStringLiteral("ReportTabs"));
        tabs->setCurrentIndex(tabs->count() - 1); // 新学年升班, counted when looked at
        QTableWidget *table = page.promotionTable();
        QCOMPARE(table->rowCount(), 9);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("小一班"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("1"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("中一班"));
        table->item(6, 2)->setText(QStringLiteral("大一班")); // 大一班 stays this year
        page.cutoffEdit()->setText(QStringLiteral("2024-12-1"));
        QPushButton *promote = page.findChild<QPushButton *>(QStringLiteral("PromoteButton"));
        m_dialogs.answer = false;
        promote->click();
        QCOMPARE(m_dialogs.questions.size(), 2);
        QVERIFY(m_dialogs.questions.at(0).contains(QStringLiteral("有 3 名儿童的本次体检尚未存档")));
        QCOMPARE(m_dialogs.questions.at(1), QStringLiteral("按以下对照升班：\n小一班 的 1 名儿童 → 中一班\n确定吗？"));
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 班级 FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("大一班"), QStringLiteral("大一班"), QStringLiteral("小一班")}));
        m_dialogs.answer = true;
        promote->click();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT count(*) FROM checkups")), QStringList{QStringLiteral("3")});
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 班级 FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("大一班"), QStringLiteral("大一班"), QStringLiteral("中一班")}));
        QCOMPARE(m_window->session().children().value(2, m_window->session().children().fieldIndex(QStringLiteral("班级"))).toString(),
                 QStringLiteral("中一班"));
        QCOMPARE(page.summary()->text(), QStringLiteral("已升班 1 名儿童。"));
        QVERIFY(m_dialogs.errors.isEmpty());

        // Again in the same school year: said so, Cancel the default; declined, nothing moves.
        m_dialogs.questions.clear();
        m_dialogs.cancelDefaults.clear();
        m_dialogs.answer = false;
        promote->click();
        QVERIFY2(m_dialogs.questions.last().contains(QStringLiteral("升过班")), qPrintable(m_dialogs.questions.last()));
        QCOMPARE(m_dialogs.cancelDefaults.last(), true);
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 班级 FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("大一班"), QStringLiteral("大一班"), QStringLiteral("中一班")}));

        // Taken back exactly, after a question that defaults to Cancel.
        m_dialogs.answer = true;
        page.findChild<QPushButton *>(QStringLiteral("UndoPromotionButton"))->click();
        QCOMPARE(m_dialogs.cancelDefaults.last(), true);
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 班级 FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("大一班"), QStringLiteral("大一班"), QStringLiteral("小一班")}));
        QVERIFY2(page.summary()->text().contains(QStringLiteral("1 名儿童回到原班")), qPrintable(page.summary()->text()));
        QVERIFY(m_dialogs.errors.isEmpty());
    }

    // Saved as a workbook and a PDF where the user says, printed through the
    // print dialog; a cancelled save writes nothing.
    void saveAndPrint()
    {
        ui::HealthReportPage &page = open();
        page.cutoffEdit()->setText(QStringLiteral("2024-12-1"));
        QTemporaryDir dir;
        m_dialogs.saveAs = dir.filePath(QStringLiteral("统计.xlsx"));
        page.findChild<QPushButton *>(QStringLiteral("ReportWorkbookButton"))->click();
        QVERIFY(QFile::exists(m_dialogs.saveAs));
        QVERIFY(page.report()); // made on the way
        m_dialogs.saveAs = dir.filePath(QStringLiteral("统计.pdf"));
        page.findChild<QPushButton *>(QStringLiteral("ReportPdfButton"))->click();
        QVERIFY(QFileInfo(m_dialogs.saveAs).size() > 1000);
        QCOMPARE(page.summary()->text(), QStringLiteral("已保存：%1").arg(QDir::toNativeSeparators(m_dialogs.saveAs))); // said in the page
        m_dialogs.saveAs.clear();
        page.findChild<QPushButton *>(QStringLiteral("ReportPdfButton"))->click();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
        // The database itself is refused.
        m_dialogs.saveAs = m_file->path();
        page.findChild<QPushButton *>(QStringLiteral("ReportWorkbookButton"))->click();
        QCOMPARE(m_dialogs.errors.size(), 1);
        page.findChild<QPushButton *>(QStringLiteral("ReportPrintButton"))->click();
        QCOMPARE(m_dialogs.printed, 1);
        QVERIFY(page.summary()->text().startsWith(QStringLiteral("已送去打印")));

        const QDir folder(QCoreApplication::applicationDirPath());
        QVERIFY(m_window->grab().save(folder.filePath(QStringLiteral("reportpage.png"))));
    }
};

QTEST_MAIN(ReportPageTest)
#include "tst_reportpage.moc"
