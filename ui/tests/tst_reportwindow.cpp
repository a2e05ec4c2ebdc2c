#include "reportpagewindow.h"
#include "support.h"

#include "output/report.h"
#include "store/childchecks.h"
#include "store/database.h"
#include "store/meta.h"
#include "ui/childchecksmodel.h"
#include "ui/frozentable.h"
#include "ui/mainwindow.h"
#include "ui/reportpage.h"
#include "ui/reportwindow.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace testsupport;

// The report's own window, the cut-off the report starts from, teeth and
// hearing typed, who the report is from, and the notices from the window.
class ReportWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config; // the user's settings, apart from the real ones
    std::unique_ptr<TempDatabase> m_file;
    RecordingDialogs m_dialogs;
    std::unique_ptr<ui::MainWindow> m_window;

    ui::HealthReportPage &open(bool newFile = true)
    {
        m_window.reset();
        if (newFile) {
            m_file = std::make_unique<TempDatabase>();
            m_file->addChildren({{QStringLiteral("大一班"), QStringLiteral("甲"), QStringLiteral("男"), QStringLiteral("2019-6"), 21.0, 116.0},
                                 {QStringLiteral("大一班"), QStringLiteral("乙"), QStringLiteral("女"), QStringLiteral("2019-8"), 15.0, 115.0},
                                 {QStringLiteral("小一班"), QStringLiteral("丙"), QStringLiteral("男"), QStringLiteral("2021-7"), 15.5, 100.0}});
        }
        return openOnReportPage(m_window, m_file->path(), m_dialogs);
    }
    static QStringList column(const QAbstractItemModel *model, int c)
    {
        QStringList texts;
        for (int r = 0; r < model->rowCount(); ++r)
            texts << model->index(r, c).data().toString();
        return texts;
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    // Ctrl+R opens it with the page's report; it can be made larger and
    // keeps its size for the next start; 班级 and 姓名 stand still when
    // the list is scrolled across, and a long cell is whole in its tooltip.
    void ownWindow_resizable_frozenColumns_tooltips()
    {
        ui::HealthReportPage &page = open();
        page.cutoffEdit()->setText(QStringLiteral("2024-12-1"));
        QTest::keyClick(page.cutoffEdit(), Qt::Key_Return); // Enter makes the statistics
        QVERIFY(page.report());
        QTest::keyClick(m_window.get(), Qt::Key_R, Qt::ControlModifier);
        ui::ReportWindow *window = m_window->reportWindow();
        QVERIFY(window->isVisible());
        QVERIFY(window->isWindow());
        QVERIFY(window->maximumWidth() > 4000 && window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(column(window->classTable()->model(), 0), (QStringList{QStringLiteral("小一班"), QStringLiteral("大一班"), QStringLiteral("合计")}));
        QCOMPARE(column(window->followUpTable()->model(), 2), QStringList{QStringLiteral("乙")});
        QVERIFY(window->heading()->text().contains(QStringLiteral("体检日期：2024-12-1")));

        ui::FrozenColumnsView *list = window->followUpTable();
        window->findChild<QTabWidget *>(QStringLiteral("ReportWindowTabs"))->setCurrentIndex(1);
        QCOMPARE(list->frozenPart()->isColumnHidden(2), false);
        QCOMPARE(list->frozenPart()->isColumnHidden(3), true);
        window->resize(500, 400);
        QTest::qWait(50);
        list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
        QVERIFY(list->horizontalScrollBar()->value() > 0);
        QVERIFY(list->frozenPart()->isVisible());
        QCOMPARE(list->frozenPart()->width(), list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2));
        const QModelIndex result = list->model()->index(0, 12);
        QCOMPARE(result.data(Qt::ToolTipRole).toString(), result.data().toString());
        QVERIFY(result.data().toString().contains(QStringLiteral("消瘦")));

        window->resize(1234, 777);
        window->close();
        open(false);
        QCOMPARE(m_window->reportWindow()->size(), QSize(1234, 777));
    }

    // The report's box starts from the date the children were graded with,
    // keeps its date across starts, and the report says when it is made for
    // another date than the grades'.
    void oneCutoffForACheckup()
    {
        ui::HealthReportPage &page = open();
        // The grading norms of the three children's ages at 2024-12-1.
        for (const auto &[table, key] : {std::pair{"bz", "56"}, {"bg", "56"}, {"bz", "35"}, {"bg", "35"}, {"gz", "54"}, {"gg", "54"}})
            m_file->addNorm(QString::fromLatin1(table), QString::fromLatin1(key), QString::fromLatin1(table).endsWith(u'z') ? 18 : 110, 2);
        m_window->session().normLookup().refresh();
        QCOMPARE(page.cutoffEdit()->text(), QString());
        auto *cutoff = m_window->findChild<QLineEdit *>(QStringLiteral("Edit1"));
        auto *run = m_window->findChild<QPushButton *>(QStringLiteral("Button1"));
        QVERIFY(cutoff && run);
        cutoff->setText(QStringLiteral("2024-12-1"));
        run->click();
        QVERIFY2(m_dialogs.errors.isEmpty(), qPrintable(m_dialogs.errors.join(QLatin1Char('\n'))));
        QCOMPARE(page.cutoffEdit()->text(), QStringLiteral("2024-12-1"));
        page.reportButton()->click();
        QVERIFY(page.dateNote().isEmpty());
        page.cutoffEdit()->setText(QStringLiteral("2025-1-15"));
        page.reportButton()->click();
        QVERIFY2(page.summary()->text().contains(QStringLiteral("与儿童评价（自动评价）所用的截止日期 2024-12-1 不同")),
                 qPrintable(page.summary()->text()));
        ui::HealthReportPage &again = open(false);
        QCOMPARE(again.cutoffEdit()->text(), QStringLiteral("2025-1-15"));
        QVERIFY(m_dialogs.errors.isEmpty());
    }

    // Teeth and hearing typed in the window are kept at once and counted by
    // the next statistics; a value that does not read is refused with why.
    void teethAndHearing_typed()
    {
        ui::HealthReportPage &page = open();
        ui::ReportWindow *window = m_window->reportWindow();
        QAbstractItemModel *checks = window->checksTable()->model();
        QCOMPARE(checks->rowCount(), 0); // read when the window is looked at, not at every start
        QTest::keyClick(m_window.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(checks->rowCount(), 3);
        QVERIFY(checks->setData(checks->index(0, ui::ChildChecksModel::Teeth), QStringLiteral("３")));
        QVERIFY(checks->setData(checks->index(1, ui::ChildChecksModel::Teeth), QStringLiteral("0")));
        QVERIFY(checks->setData(checks->index(1, ui::ChildChecksModel::Hearing), QStringLiteral("不通过")));
        QVERIFY(!checks->setData(checks->index(2, ui::ChildChecksModel::Teeth), QStringLiteral("很多")));
        QCOMPARE(m_dialogs.errors.size(), 1);
        QVERIFY2(m_dialogs.errors.first().contains(QStringLiteral("龋齿数“很多”不是 0～20 的整数")), qPrintable(m_dialogs.errors.first()));
        QCOMPARE(m_file->texts(QStringLiteral("SELECT child_id || ':' || coalesce(decayed_teeth, '') || ':' || coalesce(hearing, '') FROM child_checks ORDER BY 1")),
                 (QStringList{QStringLiteral("1:3:"), QStringLiteral("2:0:未通过")}));
        page.cutoffEdit()->setText(QStringLiteral("2024-12-1"));
        page.reportButton()->click();
        const int teeth = int(output::classTableTitles().indexOf(QStringLiteral("龋齿人数")));
        const int hearing = int(output::classTableTitles().indexOf(QStringLiteral("听力未通过")));
        QCOMPARE(page.classTable()->item(2, teeth)->text(), QStringLiteral("1"));
        QCOMPARE(page.classTable()->item(2, hearing)->text(), QStringLiteral("1"));

        // The hearing is chosen from 通过 and 未通过 (or nothing), and saved so.
        ui::FrozenColumnsView *table = window->checksTable();
        window->findChild<QTabWidget *>(QStringLiteral("ReportWindowTabs"))->setCurrentIndex(2);
        table->edit(checks->index(2, ui::ChildChecksModel::Hearing));
        auto *choice = table->findChild<QComboBox *>(QStringLiteral("HearingChoice"));
        QVERIFY(choice);
        QCOMPARE(choice->count(), 3);
        choice->setCurrentText(QStringLiteral("通过"));
        table->itemDelegateForColumn(ui::ChildChecksModel::Hearing)->setModelData(choice, checks, checks->index(2, ui::ChildChecksModel::Hearing));
        QCOMPARE(m_file->texts(QStringLiteral("SELECT coalesce(hearing, '-') FROM child_checks WHERE child_id = 3")), QStringList{QStringLiteral("通过")});

        // The table follows the view's class filter.
        m_window->menuItem({QStringLiteral("筛选班级"), QStringLiteral("小一班")})->trigger();
        QCOMPARE(checks->rowCount(), 1);
        QCOMPARE(checks->index(0, ui::ChildChecksModel::Name).data().toString(), QStringLiteral("丙"));
    }

    // The class table on the page and in the window against counts worked
    // out by hand, for a class whose findings have their own denominators.
    void classTable_byHand_onThePageAndInTheWindow()
    {
        m_file = std::make_unique<TempDatabase>();
        const auto add = [&](const char *name, QVariant weight, QVariant height, QVariant hb, QVariant eye) {
            m_file->exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高, 血色素, 视力左, 视力右) VALUES ('中一班',?,'男','2020-12',?,?,?,?,?)"),
                         {QString::fromUtf8(name), weight, height, hb, eye, eye});
        };
        add("甲", 16.5, 103.0, QStringLiteral("100"), QStringLiteral("5.0"));
        add("乙", 16.0, 102.0, QVariant(), QVariant());
        add("丙", 17.0, 104.0, QStringLiteral("120"), QVariant());
        add("丁", QVariant(), 100.0, QVariant(), QVariant());
        {
            store::Database db(m_file->path());
            store::saveChildCheck(db, 1, {2, store::kHearingFailed});
            store::saveChildCheck(db, 2, {0, {}});
        }
        ui::HealthReportPage &page = open(false);
        page.cutoffEdit()->setText(QStringLiteral("2024-12-1"));
        page.reportButton()->click();
        // As in the workbook's test: 体检 3 of 4; 贫血 1 of 2 blood-tested,
        // 视力 0 of 1, 龋齿 1 of 2, 听力 1 of 1; no 重度, no 中重度贫血 (100 g/L is 轻度).
        const QString byHand = QStringLiteral("中一班,4,3,75.0,0,0.0,0,0.0,0,0.0,0,0.0,0,0.0,2,1,50.0,1,0,0.0,2,1,50.0,1,1,100.0,0,0,0,0");
        QStringList onPage, inWindow;
        m_window->reportWindow()->showReport();
        const QAbstractItemModel *model = m_window->reportWindow()->classTable()->model();
        for (int c = 0; c < page.classTable()->columnCount(); ++c) {
            onPage << page.classTable()->item(0, c)->text();
            inWindow << model->index(0, c).data().toString();
        }
        QCOMPARE(onPage.join(QLatin1Char(',')), byHand);
        QCOMPARE(inWindow.join(QLatin1Char(',')), byHand);
    }

    // Who the report is from, saved in the window, heads the report; the
    // notices are written from the window.
    void headingAndNotices()
    {
        ui::HealthReportPage &page = open();
        ui::ReportWindow *window = m_window->reportWindow();
        window->kindergartenEdit()->setText(QStringLiteral("阳光幼儿园"));
        window->findChild<QPushButton *>(QStringLiteral("HeadingSave"))->click();
        QCOMPARE(store::readReportHeading(*m_window->session().database()).kindergarten, QStringLiteral("阳光幼儿园"));
        page.cutoffEdit()->setText(QStringLiteral("2024-12-1"));
        page.reportButton()->click();
        QVERIFY(window->heading()->text().contains(QStringLiteral("阳光幼儿园")));

        QTemporaryDir dir;
        m_dialogs.saveAs = dir.filePath(QStringLiteral("告知书.pdf"));
        window->findChild<QPushButton *>(QStringLiteral("NoticesAll"))->click();
        QVERIFY2(m_dialogs.errors.isEmpty(), qPrintable(m_dialogs.errors.join(QLatin1Char('\n'))));
        QVERIFY(QFileInfo(m_dialogs.saveAs).size() > 1000);
        QVERIFY(window->heading()->text().contains(QStringLiteral("已保存 3 名儿童的告知书")));

        // One child: the one chosen in the list shown; none chosen is said.
        QPushButton *one = window->findChild<QPushButton *>(QStringLiteral("NoticesSelected"));
        one->click();
        QCOMPARE(m_dialogs.errors.size(), 1);
        QVERIFY(m_dialogs.errors.first().contains(QStringLiteral("请先在")));
        window->findChild<QTabWidget *>(QStringLiteral("ReportWindowTabs"))->setCurrentIndex(1);
        window->followUpTable()->setCurrentIndex(window->followUpTable()->model()->index(0, 4));
        one->click();
        QCOMPARE(m_dialogs.errors.size(), 1);
        QVERIFY2(window->heading()->text().contains(QStringLiteral("已保存 1 名儿童的告知书")), qPrintable(window->heading()->text()));
    }
};

QTEST_MAIN(ReportWindowTest)
#include "tst_reportwindow.moc"
