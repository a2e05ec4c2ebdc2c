#include "support.h"
#include "recordingdialogs.h"
#include "ui/rosterdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>

#include "evaluation/rules.h"
#include "import/rostercolumns.h"
#include "store/normsets.h"
#include "ui/datagrid.h"
#include "ui/dialogs.h"
#include "ui/listingview.h"
#include "ui/mainwindow.h"
#include "ui/navigator.h"
#include "ui/recordsetmodel.h"
#include "ui/reportpage.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>

using namespace testsupport;

namespace {

QString label(ui::MainWindow &w)
{
    return w.countLabel()->text();
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDatabase> m_file;
    RecordingDialogs m_dialogs;
    std::unique_ptr<ui::MainWindow> m_window;

    ui::MainWindow &open(const QList<Child> &children)
    {
        m_file = std::make_unique<TempDatabase>();
        m_file->addChildren(children);
        m_dialogs = RecordingDialogs();
        m_window = std::make_unique<ui::MainWindow>(m_file->path(), &m_dialogs);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qWarning("window not exposed");
        return *m_window;
    }
    QList<Child> classOf(int n)
    {
        QList<Child> list;
        for (int i = 0; i < n; ++i)
            list << Child{QStringLiteral("小一班"), QStringLiteral("童%1").arg(i), QStringLiteral("男"), QStringLiteral("2003-5"), 15, 100};
        return list;
    }
    ui::DataGrid *grid() { return m_window->childrenGrid(); }
    void press(Qt::Key key)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : grid();
        QTest::keyClick(target, key);
    }
    // A click on a column title of the grid (the children's by default).
    void clickTitle(int column, ui::DataGrid *on = nullptr)
    {
        QHeaderView *header = (on ? on : grid())->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(column) + 5, 5));
    }
    QString cell(int row, const QString &column)
    {
        return m_window->session().children().value(row, m_window->session().children().fieldIndex(column)).toString();
    }

    // The open cell editor of a cell, with text typed into it.
    QLineEdit *typeInto(int row, int column, const QString &text)
    {
        grid()->setFocus();
        grid()->setCurrentIndex(grid()->model()->index(row, column));
        grid()->edit(grid()->currentIndex());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (!editor)
            return nullptr;
        editor->selectAll();
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, text, Qt::NoModifier);
        return editor;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true); // the user's own folders stay untouched
    }

    void cleanup()
    {
        m_window.reset();
        m_file.reset();
    }

    void layout_asDescribed()
    {
        ui::MainWindow &w = open(classOf(3));
        QCOMPARE(w.windowTitle(), QStringLiteral("Tavrisk"));
        QCOMPARE(w.size(), QSize(821, 597));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QTabWidget *pages = w.pages();
        QStringList captions;
        for (int i = 0; i < pages->count(); ++i)
            captions << pages->tabText(i);
        QCOMPARE(captions, (QStringList{QStringLiteral("男高"), QStringLiteral("男重"), QStringLiteral("女高"), QStringLiteral("女重"),
                                        QStringLiteral("数据录入与评价系统"), QStringLiteral("输出打印"), QStringLiteral("体检统计")}));
        QCOMPARE(pages->currentIndex(), 4);
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Panel1"))->text(), QStringLiteral("    Tavrisk"));
        QCOMPARE(w.cutoffEdit()->geometry(), QRect(604, 6, 121, 20));
        QCOMPARE(w.evaluateButton()->geometry(), QRect(729, 3, 75, 25));
        QCOMPARE(grid()->geometry(), QRect(8, 31, 795, 455));
        QStringList titles;
        for (int c = 0; c < grid()->model()->columnCount(); ++c)
            titles << grid()->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, store::schema::childColumns());
        QCOMPARE(grid()->columnWidth(0), 84);
        QCOMPARE(grid()->columnWidth(2), 36);
        QCOMPARE(grid()->columnWidth(10), 67);
        for (int table = 0; table < 4; ++table) {
            QVERIFY(!w.findChild<ui::Navigator *>(QStringLiteral("DBNavigator%1").arg(table + 1))->isEnabled());
            QCOMPARE(w.normGrid(table)->editTriggers(), QAbstractItemView::NoEditTriggers);
        }
        QCOMPARE(w.listingText()->text(), QStringLiteral("Memo1"));
        QCOMPARE(label(w), QStringLiteral("总人数：3"));
        // Focus order on the data-entry page.
        QList<QWidget *> order;
        for (QWidget *next = grid(); order.size() < 4; next = next->nextInFocusChain()) {
            if ((!order.isEmpty() && order.last()->isAncestorOf(next)) || !(next->focusPolicy() & Qt::TabFocus))
                continue;
            order << next;
        }
        QCOMPARE(order, (QList<QWidget *>{grid(), w.childrenNavigator(), w.evaluateButton(), w.cutoffEdit()}));
    }

    void popupMenu_itemsAsWritten()
    {
        ui::MainWindow &w = open({});
        QStringList items;
        for (QAction *a : w.popupMenu()->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text()) + (a->isVisible() ? QString() : QStringLiteral("(hidden)"));
        QCOMPARE(items, (QStringList{QStringLiteral("设定班级"), QStringLiteral("-"), QStringLiteral(" "), QStringLiteral(" "),
                                     QStringLiteral("输出可导入格式"), QStringLiteral("直接输出为Excel文件（反应较慢）"),
                                     QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("-"),
                                     QStringLiteral("筛选班级")}));
        QCOMPARE(w.menuItem({QStringLiteral("设定班级")})->menu()->actions().size(), 10);
        // The twelve entries as written, then the program's own: the children
        // in the kindergarten, and those who have left.
        const QList<QAction *> filters = w.menuItem({QStringLiteral("筛选班级")})->menu()->actions();
        QCOMPARE(filters.size(), 15);
        QCOMPARE(filters.at(11)->text(), QStringLiteral("大三班"));
        QVERIFY(filters.at(12)->isSeparator());
        QCOMPARE(filters.at(13)->text(), QStringLiteral("在园儿童（不含已毕业）"));
        QCOMPARE(filters.at(14)->text(), QStringLiteral("已毕业"));
    }

    // After the new school year the children who have left are kept, shown
    // on request, and in no count of the kindergarten's.
    void inKindergartenFilter_leavesGraduatesOut()
    {
        QList<Child> children = classOf(2);
        children << Child{QStringLiteral("已毕业"), QStringLiteral("毕"), QStringLiteral("男"), QStringLiteral("2003-5"), 15, 100}
                 << Child{QVariant(), QStringLiteral("未分"), QStringLiteral("男"), QStringLiteral("2003-5"), 15, 100};
        ui::MainWindow &w = open(children);
        w.menuItem({QStringLiteral("筛选班级"), QStringLiteral("在园儿童（不含已毕业）")})->trigger();
        QCOMPARE(label(w), QStringLiteral("总人数：3")); // an empty class is no graduate
        QVERIFY(w.menuItem({QStringLiteral("筛选班级"), QStringLiteral("在园儿童（不含已毕业）")})->isChecked());
        w.menuItem({QStringLiteral("筛选班级"), QStringLiteral("已毕业")})->trigger();
        QCOMPARE(label(w), QStringLiteral("总人数：1"));
    }

    // No database at all: the start-up error box, then the offer to make
    // one; declined, the window opens as before, on nothing.
    void missingDatabase_oneErrorBox_windowStillOpens()
    {
        QTemporaryDir dir;
        RecordingDialogs dialogs;
        dialogs.answer = false;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        ui::MainWindow w(path, &dialogs);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(dialogs.errors.first().contains(QDir::toNativeSeparators(path)));
        QCOMPARE(dialogs.questions.size(), 1);
        QVERIFY(dialogs.questions.first().contains(QDir::toNativeSeparators(path)));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(w.childrenGrid()->model()->rowCount(), 0);
        w.evaluateButton()->click();
        QCOMPARE(dialogs.errors.last(), QStringLiteral("ADOQuery5: Cannot perform this operation on a closed dataset"));
    }

    // Where staff share a server: "连接服务器…" asks for its address (and
    // for the password the server wants, never kept), opens the database
    // there, and the next start without a file opens it again. An address
    // that is not a server's, or a server that refuses, says why.
    // A district's office opens the window on the whole district: its report
    // page gives a row per kindergarten and names each child's kindergarten;
    // a kindergarten's staff get their own classes, as on a file.
    void districtOffice_reportPageByKindergarten()
    {
        if (testServer().isEmpty())
            QFAIL("TAVRISK_TEST_SERVER is not set: run the tests with ctest, which starts the test server");
        DistrictDatabase district;
        store::Database(district.location())
            .exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) VALUES ('中一班', '本', '男', '2020-5', 9, 100)"));
        const auto report = [](const QString &location) {
            RecordingDialogs dialogs;
            ui::MainWindow window(location, &dialogs);
            ui::HealthReportPage &page = *window.reportPage();
            page.findChild<QLineEdit *>(QStringLiteral("ReportCutoff"))->setText(QStringLiteral("2024-9-1"));
            page.findChild<QPushButton *>(QStringLiteral("ReportButton"))->click();
            const auto *classes = page.findChild<QTableWidget *>(QStringLiteral("ReportClasses"));
            const auto *children = page.findChild<QTableWidget *>(QStringLiteral("ReportFollowUps"));
            QStringList seen{dialogs.errors.join(u'|'), classes->horizontalHeaderItem(0)->text()};
            for (int r = 0; r < classes->rowCount(); ++r)
                seen << classes->item(r, 0)->text() + QLatin1Char(':') + classes->item(r, 1)->text();
            seen << children->horizontalHeaderItem(0)->text() + QLatin1Char(':') + children->item(0, 0)->text();
            return seen;
        };
        QCOMPARE(report(district.office()), (QStringList{QString(), QStringLiteral("园所"), QStringLiteral("邻园:2"), QStringLiteral("本园:1"),
                                                         QStringLiteral("合计:3"), QStringLiteral("园所:本园")}));
        const QStringList own = report(district.location());
        QCOMPARE(own.mid(0, 3), (QStringList{QString(), QStringLiteral("班级"), QStringLiteral("中一班:1")}));
    }

    // The office's window is for looking: nothing can be typed, added,
    // deleted, graded or imported, the line under the grid says why, and
    // each row's header names its child's kindergarten. A kindergarten's
    // own window stays as it is.
    void districtOffice_windowIsForLookingOnly()
    {
        if (testServer().isEmpty())
            QFAIL("TAVRISK_TEST_SERVER is not set: run the tests with ctest, which starts the test server");
        DistrictDatabase district;
        store::Database(district.location())
            .exec(QStringLiteral("INSERT INTO dat (班级, 姓名, 性别, 出生年月, 体重, 身高) VALUES ('中一班', '本', '男', '2020-5', 9, 100)"));
        RecordingDialogs dialogs;
        ui::MainWindow window(district.office(), &dialogs);
        const QAbstractItemModel *model = window.findChild<ui::DataGrid *>(QStringLiteral("DBGrid5"))->model();
        QCOMPARE(model->rowCount(), 3);
        QStringList kindergartens;
        for (int row = 0; row < model->rowCount(); ++row) {
            QVERIFY(!(model->flags(model->index(row, 1)) & Qt::ItemIsEditable));
            kindergartens << model->headerData(row, Qt::Vertical, Qt::ToolTipRole).toString();
        }
        kindergartens.sort();
        QCOMPARE(kindergartens, (QStringList{QStringLiteral("园所：本园"), QStringLiteral("园所：邻园"), QStringLiteral("园所：邻园")}));
        const auto *navigator = window.findChild<ui::Navigator *>(QStringLiteral("DBNavigator5"));
        for (const ui::Navigator::Button b : {ui::Navigator::Insert, ui::Navigator::Delete, ui::Navigator::Edit})
            QVERIFY(!navigator->button(b)->isEnabled());
        QVERIFY(navigator->button(ui::Navigator::Refresh)->isEnabled());
        QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("Button1"))->isEnabled());
        QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("ImportRosterButton"))->isEnabled());
        QVERIFY(window.findChild<QLabel *>(QStringLiteral("RunSummary"))->text().contains(QStringLiteral("只能查看")));
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join(u'|')));

        RecordingDialogs ownDialogs;
        ui::MainWindow own(district.location(), &ownDialogs);
        const QAbstractItemModel *ownModel = own.findChild<ui::DataGrid *>(QStringLiteral("DBGrid5"))->model();
        QCOMPARE(ownModel->rowCount(), 1);
        QVERIFY(ownModel->flags(ownModel->index(0, 1)) & Qt::ItemIsEditable);
        QVERIFY(own.findChild<QPushButton *>(QStringLiteral("Button1"))->isEnabled());
    }

    void missingDatabase_connectsToAServer_andRemembersIt()
    {
        if (testServer().isEmpty())
            QFAIL("TAVRISK_TEST_SERVER is not set: run the tests with ctest, which starts the test server");
        QTemporaryDir dir, config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        ui::rememberServer(QString());
        ServerDatabase server;
        store::initServerDatabase(server.location(), QStringLiteral("ws423-2022"), true);
        ServerDatabase::admin(QStringLiteral("DROP ROLE IF EXISTS tavrisk_pw"));
        ServerDatabase::admin(QStringLiteral("CREATE ROLE tavrisk_pw LOGIN SUPERUSER PASSWORD 'right-one'"));
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        const QString withPassword = serverLocation(server.name(), QStringLiteral("tavrisk_pw"));
        {
            RecordingDialogs dialogs;
            dialogs.choices = {1};
            dialogs.texts = {QStringLiteral("dat2.db")};
            ui::MainWindow first(path, &dialogs);
            QVERIFY2(dialogs.errors.last().contains(QStringLiteral("不是数据库服务器的地址")), qPrintable(dialogs.errors.join(u'|')));
            QVERIFY(first.childrenGrid()->model()->rowCount() == 0);
        }
        {
            RecordingDialogs dialogs;
            dialogs.choices = {1};
            dialogs.texts = {withPassword, QStringLiteral("wrong-one")};
            ui::MainWindow second(path, &dialogs);
            QVERIFY2(dialogs.errors.last().contains(QStringLiteral("拒绝登录")), qPrintable(dialogs.errors.join(u'|')));
            QVERIFY(!dialogs.errors.last().contains(QStringLiteral("wrong-one")));
            QVERIFY(ui::rememberedServer().isEmpty());
        }
        {
            RecordingDialogs dialogs;
            dialogs.choices = {1};
            dialogs.texts = {withPassword, QStringLiteral("right-one")};
            ui::MainWindow third(path, &dialogs);
            QCOMPARE(third.childrenGrid()->model()->rowCount(), 36);
            QVERIFY(dialogs.asked.last().contains(QStringLiteral("要求输入密码")));
            QCOMPARE(third.windowTitle(), QStringLiteral("Tavrisk — %1").arg(withPassword));
        }
        QCOMPARE(ui::rememberedServer(), withPassword);
        QVERIFY(!QFile::exists(path));
        QCOMPARE(ui::windowDatabase(path), withPassword);
        QFile settings(ui::userSettings().fileName());
        QVERIFY2(settings.open(QIODevice::ReadOnly), qPrintable(settings.fileName()));
        QVERIFY(!settings.readAll().contains("right-one"));
        // A file there is the kindergarten's own: it wins.
        store::createDatabase(path, QStringLiteral("ws423-2022"), false);
        QCOMPARE(ui::windowDatabase(path), path);
        ui::rememberServer(QString());
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Accepted: a new database with the default standard, open at once; a
    // child typed in is there at the next start.
    void missingDatabase_newOneMadeOnRequest()
    {
        QTemporaryDir dir;
        RecordingDialogs dialogs;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        {
            ui::MainWindow w(path, &dialogs);
            QCOMPARE(dialogs.errors.size(), 1);
            QVERIFY(dialogs.questions.first().contains(QStringLiteral("WS/T 423—2022")));
            // Then the offer to bring the children in from a spreadsheet.
            QVERIFY(dialogs.questions.at(1).contains(QStringLiteral("导入儿童名单")));
            QVERIFY(dialogs.cancelDefaults.at(1));
            QCOMPARE(w.normGrid(1)->model()->rowCount(), 84);
            store::RecordSet &children = w.session().children();
            children.append();
            children.field(QStringLiteral("姓名")).setText(QStringLiteral("新来的"));
            children.post();
        }
        ui::MainWindow again(path, &dialogs);
        QCOMPARE(dialogs.errors.size(), 1);
        QCOMPARE(again.session().children().rowCount(), 1);
        QCOMPARE(again.session().children().field(QStringLiteral("姓名")).text(), QStringLiteral("新来的"));
    }

    // 导入花名册…: the file, the preview with a column the program could
    // not place chosen by hand, then the children in the grid; a list with
    // a refused row cannot be taken and writes nothing.
    void importButton_previewChooseThenImport()
    {
        ui::MainWindow &w = open(classOf(1));
        QTemporaryDir dir;
        const auto list = [&](const QString &name, const QString &text) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::WriteOnly);
            f.write(text.toUtf8());
            return f.fileName();
        };
        m_dialogs.openAs = list(QStringLiteral("list.csv"), QStringLiteral("幼儿,性别,出生年月,体重\n童0,男,2003-5,16\n新来的,女,2004-1,14\n"));
        QStringList seen;
        bool okBeforeChoice = true;
        m_dialogs.reviewer = [&](QDialog &d) {
            auto &dialog = static_cast<ui::RosterDialog &>(d);
            seen << dialog.summary()->text();
            okBeforeChoice = dialog.buttons()->button(QDialogButtonBox::Ok)->isEnabled();
            dialog.columnChooser(0)->setCurrentText(QStringLiteral("姓名"));
            QCoreApplication::processEvents();
            // A new child needs a class: the list has none, nor did the window show one.
            seen << dialog.refusals()->item(0)->text();
            dialog.findChild<QComboBox *>(QStringLiteral("RosterClass"))->setCurrentText(QStringLiteral("小一班"));
            QCoreApplication::processEvents();
            seen << dialog.summary()->text();
            // The new child is named before it is added; so are birth months long ago.
            for (int i = 0; i < dialog.additions()->count(); ++i)
                seen << dialog.additions()->item(i)->text();
            return dialog.buttons()->button(QDialogButtonBox::Ok)->isEnabled();
        };
        w.importButton()->click();
        QVERIFY2(seen.contains(QStringLiteral("第 3 行 新来的（女，2004-1，小一班）")), qPrintable(seen.join(u'|')));
        QVERIFY2(seen.contains(QStringLiteral("请核对：第 2 行：C 列“出生年月”：“2003-5”离今天已超过 7 年，请核对")), qPrintable(seen.join(u'|')));
        QVERIFY2(seen.value(0).contains(QStringLiteral("没有姓名列")), qPrintable(seen.value(0)));
        QVERIFY(!okBeforeChoice);
        QVERIFY2(seen.value(1).contains(QStringLiteral("（新来的，女，2004-1）是新儿童，没有班级")), qPrintable(seen.value(1)));
        QVERIFY2(seen.value(2).contains(QStringLiteral("新儿童 1 名，更新 1 名")), qPrintable(seen.value(2)));
        QVERIFY(m_dialogs.errors.isEmpty());
        QCOMPARE(grid()->model()->rowCount(), 2);
        QCOMPARE(cell(1, QStringLiteral("姓名")), QStringLiteral("新来的"));
        QCOMPARE(cell(0, QStringLiteral("体重")), QStringLiteral("16"));
        QVERIFY(w.runSummary()->text().contains(QStringLiteral("已导入花名册")));

        m_dialogs.openAs = list(QStringLiteral("bad.csv"), QStringLiteral("姓名,性别,出生年月\n甲,男,2004-13\n"));
        bool okOffered = true;
        m_dialogs.reviewer = [&](QDialog &d) {
            auto &dialog = static_cast<ui::RosterDialog &>(d);
            okOffered = dialog.buttons()->button(QDialogButtonBox::Ok)->isEnabled();
            seen << dialog.refusals()->item(0)->text();
            return false;
        };
        w.importButton()->click();
        QVERIFY(!okOffered);
        QVERIFY2(seen.last().contains(QStringLiteral("第 2 行：C 列“出生年月”")), qPrintable(seen.last()));
        QCOMPARE(grid()->model()->rowCount(), 2);
    }

    // Two columns with one title: the one chosen in the preview goes by its
    // letter, and the list imports from the other.
    void importButton_columnsSharingATitle_chosenByLetter()
    {
        ui::MainWindow &w = open(classOf(1));
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("twice.csv")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("姓名,性别,出生年月,姓名\n小芳,女,2004-1,王芳\n").toUtf8());
        f.close();
        m_dialogs.openAs = f.fileName();
        QStringList seen;
        m_dialogs.reviewer = [&](QDialog &d) {
            auto &dialog = static_cast<ui::RosterDialog &>(d);
            seen << dialog.summary()->text();
            // The preview leaves the second 姓名 out; the user takes it and leaves the first out.
            dialog.columnChooser(3)->setCurrentText(QStringLiteral("姓名"));
            dialog.columnChooser(0)->setCurrentText(import::ignoredColumn());
            dialog.findChild<QComboBox *>(QStringLiteral("RosterClass"))->setCurrentText(QStringLiteral("小一班"));
            QCoreApplication::processEvents();
            seen << dialog.summary()->text();
            return dialog.buttons()->button(QDialogButtonBox::Ok)->isEnabled();
        };
        w.importButton()->click();
        QVERIFY2(seen.value(0).contains(QStringLiteral("两列都是姓名")), qPrintable(seen.value(0)));
        QVERIFY2(seen.value(1).contains(QStringLiteral("新儿童 1 名")), qPrintable(seen.join(u'|')));
        QVERIFY2(m_dialogs.errors.isEmpty(), qPrintable(m_dialogs.errors.join(u'|')));
        QCOMPARE(cell(grid()->model()->rowCount() - 1, QStringLiteral("姓名")), QStringLiteral("王芳"));
    }

    // A file that is there but does not open is not replaced.
    void brokenDatabase_noOfferToReplace()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        QFile junk(path);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        RecordingDialogs dialogs;
        ui::MainWindow w(path, &dialogs);
        QCOMPARE(dialogs.errors.size(), 1);
        QVERIFY(dialogs.questions.isEmpty());
        QCOMPARE(QFileInfo(path).size(), 4096);
    }

    void startUp_withOnlyLegacyFile_importsAndTellsOnce()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(QStringLiteral(TAVRISK_FIXTURES "/dat.mdb"),
                            dir.filePath(QStringLiteral("dat.mdb"))));
        RecordingDialogs dialogs;
        {
            ui::MainWindow w(dir.filePath(QStringLiteral("dat.db")), &dialogs);
            QCOMPARE(dialogs.informations.size(), 1);
            QVERIFY(dialogs.informations.first().contains(QStringLiteral("40 名儿童")));
            QCOMPARE(w.countLabel()->text(), QStringLiteral("总人数：40"));
            QVERIFY(dialogs.errors.isEmpty());
        }
        ui::MainWindow again(dir.filePath(QStringLiteral("dat.db")), &dialogs);
        QCOMPARE(dialogs.informations.size(), 1);
    }

    void enter_movesAcrossColumns_thenRows_thenAppends()
    {
        ui::MainWindow &w = open(classOf(3));
        store::RecordSet &children = w.session().children();
        grid()->setFocus();
        children.moveTo(1);
        grid()->selectColumn(6); // 体重
        press(Qt::Key_Return);   // the editor opens on 身高
        QCOMPARE(grid()->selectedColumn(), 7);
        QCOMPARE(children.currentIndex(), 1);
        QVERIFY(grid()->isEditing());
        press(Qt::Key_Return); // the editor closes
        QVERIFY(!grid()->isEditing());
        grid()->selectColumn(10);
        press(Qt::Key_Return);
        QCOMPARE(children.currentIndex(), 2);
        QCOMPARE(grid()->selectedColumn(), 0);
        press(Qt::Key_Escape);
        grid()->selectColumn(10);
        grid()->setFocus();
        press(Qt::Key_Return); // last row: a new row, waiting for typing
        QCOMPARE(children.currentIndex(), 3);
        QCOMPARE(children.state(), store::RecordSet::State::Insert);
        QCOMPARE(grid()->selectedColumn(), 0);
        for (int i = 0; i < 11; ++i)
            press(Qt::Key_Return); // across every column, typing nothing: still no child
        QCOMPARE(label(w), QStringLiteral("总人数：3"));
        QCOMPARE(m_file->column(QStringLiteral("SELECT count(*) FROM dat")), QVariantList{3});
        QTest::keyClick(QApplication::focusWidget(), 'x');
        press(Qt::Key_Return); // something typed: saved
        QCOMPARE(children.state(), store::RecordSet::State::Browse);
        QCOMPARE(label(w), QStringLiteral("总人数：4"));
        QCOMPARE(m_file->column(QStringLiteral("SELECT count(*) FROM dat")), QVariantList{4});
        QVERIFY(m_dialogs.errors.isEmpty());
    }

    void enter_onEmptyView_startsARowSavedOnceTyped()
    {
        ui::MainWindow &w = open({});
        grid()->setFocus();
        press(Qt::Key_Return);
        QCOMPARE(w.session().children().state(), store::RecordSet::State::Insert);
        QCOMPARE(grid()->selectedColumn(), 1);
        QCOMPARE(m_file->column(QStringLiteral("SELECT count(*) FROM dat")), QVariantList{0});
        QTest::keyClick(QApplication::focusWidget(), 'x');
        press(Qt::Key_Return);
        QCOMPARE(w.session().children().rowCount(), 1);
        QCOMPARE(m_file->column(QStringLiteral("SELECT count(*) FROM dat")), QVariantList{1});
    }

    // Typing into an empty view starts the first child; Enter goes on
    // through the columns, each value kept.
    void typing_intoEmptyView_startsTheFirstChild()
    {
        ui::MainWindow &w = open({});
        grid()->setFocus();
        for (const char *value : {"aa", "bb", "cc", "2020-5"}) {
            for (const char c : std::string(value))
                QTest::keyClick(QApplication::focusWidget(), c);
            press(Qt::Key_Return);
        }
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 班级 || '|' || 姓名 || '|' || 性别 || '|' || 出生年月 FROM dat")),
                 QStringList{QStringLiteral("aa|bb|cc|2020-5")});
        QCOMPARE(w.session().children().rowCount(), 1);
    }

    void typing_savesOnEnter_andRefusesLetters_keepingText()
    {
        ui::MainWindow &w = open(classOf(2));
        store::RecordSet &children = w.session().children();
        grid()->setFocus();
        children.first();
        grid()->selectColumn(1);
        press(Qt::Key_Return); // column 姓名 -> editor on 性别
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QStringLiteral("女"), Qt::NoModifier);
        press(Qt::Key_Return);
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 性别 FROM dat ORDER BY 编号")), (QStringList{QStringLiteral("女"), QStringLiteral("男")}));
        grid()->selectColumn(6);
        grid()->edit(grid()->currentIndex());
        QLineEdit *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("abc"));
        press(Qt::Key_Return);
        QCOMPARE(m_dialogs.errors, QStringList{QStringLiteral("'abc' is not a valid floating point value")});
        QVERIFY(grid()->isEditing());
        QCOMPARE(editor->text(), QStringLiteral("abc"));
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("16.5"));
        press(Qt::Key_Return);
        QCOMPARE(m_file->column(QStringLiteral("SELECT 体重 FROM dat WHERE 编号 = 1")), QVariantList{16.5});
        QCOMPARE(m_dialogs.errors.size(), 1);
    }

    // A value the run or the report cannot use is kept as typed, marked in
    // its cell (the reason in its tooltip), and the line under the grid says
    // why once the row is saved.
    void unusableValues_keptMarkedAndSaid_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("fault"); // empty: nothing marked
        QTest::newRow("weight typed without its point") << 6 << QStringLiteral("1460") << QStringLiteral("体重“1460”不在 0.5～200 之间");
        QTest::newRow("height of a doll") << 7 << QStringLiteral("9") << QStringLiteral("身高“9”不在");
        QTest::newRow("vision in decimal notation") << 4 << QStringLiteral("0.8") << QStringLiteral("视力左“0.8”不在 3～5.3 之间");
        QTest::newRow("vision that is no number") << 5 << QStringLiteral("good") << QStringLiteral("视力右“good”不是数字");
        QTest::newRow("month 13") << 3 << QStringLiteral("2021-13") << QStringLiteral("出生年月“2021-13”不是有效的年月");
        QTest::newRow("a plain weight") << 6 << QStringLiteral("16.5") << QString();
        // A boy of four at the cut-off typed above the grid.
        QTest::newRow("195 typed for 19.5") << 6 << QStringLiteral("195") << QStringLiteral("体重 195 与年龄、性别不符：年龄别体重 Z 值 +");
        QTest::newRow("a height no boy of four has") << 7 << QStringLiteral("150") << QStringLiteral("身高 150 与年龄、性别不符");
        // 29 kg is a heavy boy of four, 100 cm a short one; both together no boy is.
        QTest::newRow("a BMI no boy of four has") << 6 << QStringLiteral("29") << QStringLiteral("BMI 29 与年龄、性别不符");
    }
    void unusableValues_keptMarkedAndSaid()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, fault);
        ui::MainWindow &w = open(classOf(2));
        w.cutoffEdit()->setText(QStringLiteral("2007-5-1"));
        w.session().children().first();
        grid()->setFocus();
        grid()->selectColumn(column);
        grid()->edit(grid()->currentIndex());
        QLineEdit *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        press(Qt::Key_Return);
        QVERIFY(m_dialogs.errors.isEmpty());
        const QString field = store::schema::childColumns().at(column);
        QCOMPARE(m_file->texts(QStringLiteral("SELECT \"%1\" FROM dat WHERE 编号 = 1").arg(field)), QStringList{typed});
        const QModelIndex cell = grid()->model()->index(0, column);
        const QString said = w.findChild<QLabel *>(QStringLiteral("RunSummary"))->text();
        if (fault.isEmpty()) {
            QVERIFY(!cell.data(Qt::BackgroundRole).isValid());
            QCOMPARE(said, QString());
            return;
        }
        QVERIFY(cell.data(Qt::BackgroundRole).isValid());
        QVERIFY2(cell.data(Qt::ToolTipRole).toString().contains(fault), qPrintable(cell.data(Qt::ToolTipRole).toString()));
        QVERIFY2(said.startsWith(QStringLiteral("编号 1 已保存，但")) && said.contains(fault), qPrintable(said));
    }

    // A value measured before the round (the last check-up kept) is shown
    // grey with its day; typed again it is this round's, dated with the
    // check-up's day typed above the grid.
    void valuesOfAnEarlierRound_greyUntilTypedAgain()
    {
        ui::MainWindow &w = open(classOf(2));
        m_file->exec(QStringLiteral("INSERT INTO child_checks (child_id, growth_day, vision_day) VALUES (1, '2007-03-01', '2007-04-20')"));
        m_file->exec(QStringLiteral("INSERT INTO checkups (child_id, date) VALUES (1, '2007-03-15')"));
        m_file->exec(QStringLiteral("UPDATE dat SET 视力左 = '5.0' WHERE 编号 = 1"));
        w.session().children().refresh();
        w.cutoffEdit()->setText(QStringLiteral("2007-5-1"));
        const QModelIndex weight = grid()->model()->index(0, 6), vision = grid()->model()->index(0, 4), other = grid()->model()->index(1, 6);
        QVERIFY(weight.data(Qt::ForegroundRole).isValid());
        QVERIFY2(weight.data(Qt::ToolTipRole).toString().contains(QStringLiteral("体重身高测于 2007-03-01")),
                 qPrintable(weight.data(Qt::ToolTipRole).toString()));
        QVERIFY(!weight.data(Qt::BackgroundRole).isValid()); // no fault's colour
        QVERIFY(!vision.data(Qt::ForegroundRole).isValid()); // taken in this round
        QVERIFY(!other.data(Qt::ForegroundRole).isValid()); // typed before days were kept
        QVERIFY(typeInto(0, 6, QStringLiteral("15.5")));
        press(Qt::Key_Return);
        QVERIFY(m_dialogs.errors.isEmpty());
        QCOMPARE(m_file->texts(QStringLiteral("SELECT growth_day FROM child_checks WHERE child_id = 1")), QStringList{QStringLiteral("2007-05-01")});
        QVERIFY(!grid()->model()->index(0, 6).data(Qt::ForegroundRole).isValid());
        QVERIFY(!grid()->model()->index(0, 7).data(Qt::ForegroundRole).isValid()); // its height is of the same day
    }

    void titleClicks_sortAndMark_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<bool>("marked");
        QTest::newRow("once") << 1 << QStringLiteral("姓名 ASC") << true;
        QTest::newRow("twice") << 2 << QStringLiteral("姓名 DESC") << false;
        QTest::newRow("thrice") << 3 << QStringLiteral("姓名 ASC") << true;
    }
    void titleClicks_sortAndMark()
    {
        QFETCH(int, clicks);
        QFETCH(QString, sort);
        QFETCH(bool, marked);
        ui::MainWindow &w = open({{QVariant(), QStringLiteral("乙"), QVariant(), QVariant(), 20},
                                  {QVariant(), QStringLiteral("甲"), QVariant(), QVariant(), 10}});
        for (int i = 0; i < clicks; ++i)
            clickTitle(1);
        QCOMPARE(w.session().children().sort(), sort);
        auto *model = grid()->recordSetModel();
        QCOMPARE(model->isMarked(1), marked);
        QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(), marked ? QColor(Qt::red) : QColor(Qt::black));
        QCOMPARE(cell(0, QStringLiteral("姓名")), sort.endsWith(QLatin1String("ASC")) ? QStringLiteral("甲") : QStringLiteral("乙"));
        // Another column starts ascending and takes the mark.
        clickTitle(6);
        QCOMPARE(w.session().children().sort(), QStringLiteral("体重 ASC"));
        QVERIFY(model->isMarked(6));
        QVERIFY(!model->isMarked(1));
    }

    void classCommands_setFilterShowAll()
    {
        ui::MainWindow &w = open({{QStringLiteral("大一班"), QStringLiteral("甲")},
                                  {QStringLiteral("大一班"), QStringLiteral("乙")},
                                  {QStringLiteral("小一班"), QStringLiteral("丙")}});
        store::RecordSet &children = w.session().children();
        w.menuItem({QStringLiteral("筛选班级"), QStringLiteral("托班")})->trigger();
        QCOMPARE(grid()->model()->rowCount(), 0);
        QCOMPARE(label(w), QStringLiteral("总人数：0"));
        w.menuItem({QStringLiteral("筛选班级"), QStringLiteral("大一班")})->trigger();
        QCOMPARE(label(w), QStringLiteral("总人数：2"));
        children.first();
        w.menuItem({QStringLiteral("设定班级"), QStringLiteral("大二班")})->trigger();
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 班级 FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("大二班"), QStringLiteral("大一班"), QStringLiteral("小一班")}));
        w.menuItem({QStringLiteral("筛选班级"), QStringLiteral("显示全部班级")})->trigger();
        QCOMPARE(label(w), QStringLiteral("总人数：3"));
        QVERIFY(m_dialogs.errors.isEmpty());
    }

    void button1_emptyCutoff_noticeThenToday()
    {
        ui::MainWindow &w = open(classOf(2));
        QTest::mouseClick(w.evaluateButton(), Qt::LeftButton);
        QCOMPARE(m_dialogs.informations, QStringList{QStringLiteral("您没有输入截至日期，程序自动按当前日期进行计算！")});
        QCOMPARE(w.cutoffEdit()->text(), evaluation::todayText());
        // Born 2003-5, the children are too old at today's date: the error
        // box names each, and the summary says they were not graded.
        QCOMPARE(m_dialogs.errors.size(), 1);
        QVERIFY2(m_dialogs.errors.first().startsWith(QStringLiteral("不能评价的儿童（评价已清空）：\n编号 1，小一班，童0：年龄 ")),
                 qPrintable(m_dialogs.errors.first()));
        QVERIFY2(m_dialogs.errors.first().contains(QStringLiteral("\n编号 2，小一班，童1：")), qPrintable(m_dialogs.errors.first()));
        QVERIFY2(w.runSummary()->text().contains(QStringLiteral("2 名不能评价")), qPrintable(w.runSummary()->text()));
    }

    void button1_gradesAndGridShowsThem()
    {
        ui::MainWindow &w = open(classOf(2));
        m_file->addNorm(QStringLiteral("bz"), QStringLiteral("311"), 15, 2);
        m_file->addNorm(QStringLiteral("bg"), QStringLiteral("311"), 100, 4);
        w.cutoffEdit()->setText(QStringLiteral("2007-4-1"));
        w.evaluateButton()->click();
        QVERIFY(m_dialogs.errors.isEmpty());
        QCOMPARE(grid()->model()->index(0, 9).data().toString(), QStringLiteral("中十"));
        QCOMPARE(grid()->model()->index(1, 10).data().toString(), QStringLiteral("中十"));
        QVERIFY(m_dialogs.informations.isEmpty());
        // What the run did is told under the grid, not in a box.
        QCOMPARE(w.runSummary()->text(), QStringLiteral("已评价 2 名儿童。"));
        QVERIFY(w.runSummary()->isVisible());
    }

    void navigator_deleteAsksFirst()
    {
        ui::MainWindow &w = open(classOf(2));
        m_dialogs.answer = false;
        w.childrenNavigator()->click(ui::Navigator::Delete);
        QCOMPARE(m_dialogs.questions, QStringList{QStringLiteral("Delete record?")});
        QCOMPARE(w.session().children().rowCount(), 2);
        m_dialogs.answer = true;
        w.childrenNavigator()->click(ui::Navigator::Delete);
        QCOMPARE(w.session().children().rowCount(), 1);
        QCOMPARE(label(w), QStringLiteral("总人数：1"));
        QVERIFY(!w.childrenNavigator()->button(ui::Navigator::Post)->isEnabled());
        w.session().children().edit();
        QVERIFY(w.childrenNavigator()->button(ui::Navigator::Post)->isEnabled());
    }

    void closing_savesRowBeingEdited()
    {
        ui::MainWindow &w = open(classOf(1));
        store::RecordSet &children = w.session().children();
        children.edit();
        children.field(QStringLiteral("姓名")).setText(QStringLiteral("新名字"));
        QVERIFY(w.close());
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 姓名 FROM dat")), QStringList{QStringLiteral("新名字")});
    }

    void closing_refusedSave_keepsWindowOpen()
    {
        ui::MainWindow &w = open(classOf(1));
        m_file->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON dat BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        store::RecordSet &children = w.session().children();
        children.edit();
        children.field(QStringLiteral("姓名")).setText(QStringLiteral("新名字"));
        QVERIFY(!w.close());
        QCOMPARE(m_dialogs.errors, QStringList{QStringLiteral("ADOQuery5: refused")});
        QVERIFY(w.isVisible());
        QCOMPARE(children.state(), store::RecordSet::State::Edit);
    }

    void closing_commitsTheOpenEditorFirst()
    {
        ui::MainWindow &w = open(classOf(2));
        QVERIFY(typeInto(1, 1, QStringLiteral("改过的名字")));
        QVERIFY(grid()->isEditing());
        QVERIFY(w.close());
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 姓名 FROM dat ORDER BY 编号")),
                 (QStringList{QStringLiteral("童0"), QStringLiteral("改过的名字")}));
        QVERIFY(m_dialogs.errors.isEmpty());
    }

    // A text the row refused (letters in 体重) is never dropped unasked:
    // leaving the row or closing asks, and "keep" stays in the cell.
    void refusedText_leavingOrClosing_asksFirst_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::addColumn<bool>("discard");
        QTest::newRow("leave the row, keep the text") << false << false;
        QTest::newRow("leave the row, discard the text") << false << true;
        QTest::newRow("close, keep the text") << true << false;
        QTest::newRow("close, discard the text") << true << true;
    }
    void refusedText_leavingOrClosing_asksFirst()
    {
        QFETCH(bool, closing);
        QFETCH(bool, discard);
        ui::MainWindow &w = open(classOf(2));
        QLineEdit *editor = typeInto(0, 6, QStringLiteral("abc"));
        QVERIFY(editor);
        press(Qt::Key_Return);
        QCOMPARE(m_dialogs.errors, QStringList{QStringLiteral("'abc' is not a valid floating point value")});
        m_dialogs.answer = discard;
        bool closed = false;
        if (closing)
            closed = w.close();
        else
            QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(grid()->model()->index(1, 1)).center());
        QCOMPARE(m_dialogs.questions.size(), 1);
        QVERIFY2(m_dialogs.questions.first().contains(QStringLiteral("“体重”一栏中输入的“abc”不能保存")), qPrintable(m_dialogs.questions.first()));
        QCOMPARE(closed, closing && discard);
        if (!discard) {
            QVERIFY(grid()->isEditing());
            QCOMPARE(editor->text(), QStringLiteral("abc"));
            QCOMPARE(w.session().children().currentIndex(), 0);
            QCOMPARE(grid()->currentIndex().row(), 0);
        } else if (!closing) {
            QVERIFY(!grid()->isEditing());
            QCOMPARE(w.session().children().currentIndex(), 1);
        }
        QCOMPARE(m_file->column(QStringLiteral("SELECT 体重 FROM dat WHERE 编号 = 1")), QVariantList{15});
        QCOMPARE(m_dialogs.errors.size(), 1);
    }

    // Qt's own buttons and dialogs speak the program's language.
    void toolkitTexts_areChinese()
    {
        QVERIFY2(ui::loadToolkitTranslations(), "qtbase_zh_CN.qm is not installed");
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tavrisk"), QStringLiteral("Delete record?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
    }

    // The output page's strip speaks in blue, as the old program's did.
    void outputStrip_isBlue()
    {
        ui::MainWindow &w = open({});
        w.pages()->setCurrentIndex(5);
        auto *strip = w.findChild<QLabel *>(QStringLiteral("Panel2"));
        const QImage image = strip->grab().toImage();
        int blue = 0, dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 150 && c.red() < 100 && c.green() < 100)
                    ++blue;
                else if (c.blue() < 80 && c.red() < 80 && c.green() < 80)
                    ++dark;
            }
        }
        QVERIFY2(blue > 50 && dark < blue / 10, qPrintable(QStringLiteral("blue %1, dark %2").arg(blue).arg(dark)));
    }

    // All eleven columns fit the grid: no horizontal scrolling on a page of children.
    void allColumnsFit_withoutScrolling()
    {
        ui::MainWindow &w = open(classOf(40));
        QCOMPARE(grid()->columnWidth(1), 64);
        QVERIFY(!grid()->horizontalScrollBar()->isVisible());
        int right = 0;
        for (int c = 0; c < 11; ++c)
            right = std::max(right, grid()->columnViewportPosition(c) + grid()->columnWidth(c));
        QVERIFY(right <= grid()->viewport()->width());
        Q_UNUSED(w);
    }

    // The keyboard: typing starts in the grid, Enter in the date box runs the
    // evaluation, Delete deletes the child after the question.
    void keyboard_focusEnterAndDelete()
    {
        ui::MainWindow &w = open(classOf(3));
        m_file->addNorm(QStringLiteral("bz"), QStringLiteral("311"), 15, 2);
        m_file->addNorm(QStringLiteral("bg"), QStringLiteral("311"), 100, 4);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), grid());

        w.cutoffEdit()->setFocus();
        QTest::keyClicks(w.cutoffEdit(), QStringLiteral("2007-4-1"));
        QTest::keyClick(w.cutoffEdit(), Qt::Key_Return);
        QVERIFY(m_dialogs.errors.isEmpty());
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 体重评价 FROM dat WHERE 编号 = 1")), QStringList{QStringLiteral("中十")});
        QCOMPARE(w.runSummary()->text(), QStringLiteral("已评价 3 名儿童。"));

        grid()->setFocus();
        w.session().children().moveTo(1);
        m_dialogs.answer = false;
        QTest::keyClick(grid(), Qt::Key_Delete);
        QCOMPARE(m_dialogs.questions, QStringList{QStringLiteral("Delete record?")});
        QCOMPARE(w.session().children().rowCount(), 3);
        m_dialogs.answer = true;
        QTest::keyClick(grid(), Qt::Key_Delete);
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 姓名 FROM dat ORDER BY 编号")), (QStringList{QStringLiteral("童0"), QStringLiteral("童2")}));
        QCOMPARE(w.countLabel()->text(), QStringLiteral("总人数：2"));
    }

    // While a cell editor is open, the navigator's save and cancel act on it.
    void navigator_saveAndCancel_actOnTheOpenEditor_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("cancel") << false;
    }
    void navigator_saveAndCancel_actOnTheOpenEditor()
    {
        QFETCH(bool, save);
        ui::MainWindow &w = open(classOf(2));
        ui::Navigator *navigator = w.childrenNavigator();
        QVERIFY(!navigator->button(ui::Navigator::Post)->isEnabled());
        QVERIFY(typeInto(0, 1, QStringLiteral("新名字")));
        QVERIFY(navigator->button(ui::Navigator::Post)->isEnabled());
        QVERIFY(navigator->button(ui::Navigator::Cancel)->isEnabled());
        navigator->click(save ? ui::Navigator::Post : ui::Navigator::Cancel);
        QVERIFY(!grid()->isEditing());
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 姓名 FROM dat WHERE 编号 = 1")),
                 QStringList{save ? QStringLiteral("新名字") : QStringLiteral("童0")});
        QCOMPARE(cell(0, QStringLiteral("姓名")), save ? QStringLiteral("新名字") : QStringLiteral("童0"));
        QVERIFY(!navigator->button(ui::Navigator::Post)->isEnabled());
    }

    // The navigator's moves take an open editor's text along, as the grid's
    // own moves do, and ask about a refused one.
    void navigator_moves_takeTheEditorsTextAlong()
    {
        ui::MainWindow &w = open(classOf(3));
        QVERIFY(typeInto(0, 1, QStringLiteral("新名字")));
        w.childrenNavigator()->click(ui::Navigator::Next);
        QCOMPARE(w.session().children().currentIndex(), 1);
        QCOMPARE(m_file->texts(QStringLiteral("SELECT 姓名 FROM dat WHERE 编号 = 1")), QStringList{QStringLiteral("新名字")});

        QLineEdit *editor = typeInto(1, 6, QStringLiteral("abc"));
        QVERIFY(editor);
        m_dialogs.answer = false; // keep the text
        w.childrenNavigator()->click(ui::Navigator::Last);
        QCOMPARE(m_dialogs.questions.size(), 1);
        QCOMPARE(w.session().children().currentIndex(), 1);
        QCOMPARE(editor->text(), QStringLiteral("abc"));
        m_dialogs.answer = true; // throw it away
        w.childrenNavigator()->click(ui::Navigator::Last);
        QCOMPARE(w.session().children().currentIndex(), 2);
        QCOMPARE(m_file->column(QStringLiteral("SELECT 体重 FROM dat WHERE 编号 = 2")), QVariantList{15});
    }

    // What the screen says: the class in force, what the grades mean, which norms.
    void screenTexts_filterGradesAndNorms()
    {
        ui::MainWindow &w = open(classOf(2));
        QAction *big = w.menuItem({QStringLiteral("筛选班级"), QStringLiteral("大一班")});
        QAction *small = w.menuItem({QStringLiteral("筛选班级"), QStringLiteral("小一班")});
        QVERIFY(!big->isChecked() && !small->isChecked());
        small->trigger();
        QVERIFY(small->isChecked() && !big->isChecked());
        QCOMPARE(w.countLabel()->text(), QStringLiteral("总人数：2"));
        QCOMPARE(w.countLabel()->toolTip(), QStringLiteral("只显示小一班（筛选班级）"));
        big->trigger();
        QVERIFY(big->isChecked() && !small->isChecked());
        w.menuItem({QStringLiteral("筛选班级"), QStringLiteral("显示全部班级")})->trigger();
        QVERIFY(!big->isChecked() && !small->isChecked());
        QCOMPARE(w.countLabel()->toolTip(), QStringLiteral("显示全部班级"));

        const QString bands = grid()->model()->headerData(9, Qt::Horizontal, Qt::ToolTipRole).toString();
        for (const QString &grade : {QStringLiteral("下："), QStringLiteral("中下："), QStringLiteral("中一："), QStringLiteral("中十："),
                                     QStringLiteral("中上："), QStringLiteral("上：")})
            QVERIFY2(bands.contains(grade), qPrintable(bands));
        QCOMPARE(grid()->model()->headerData(10, Qt::Horizontal, Qt::ToolTipRole).toString(), bands);
        QVERIFY(grid()->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).isNull());
        // The test database records no norm set; a new one does.
        QVERIFY(w.pages()->tabToolTip(1).contains(QStringLiteral("未记录")));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        store::createDatabase(path, QStringLiteral("who2006-2007"), false);
        ui::MainWindow who(path, &m_dialogs);
        QCOMPARE(who.pages()->tabToolTip(0), QStringLiteral("男童身高（表 bg）\n标准：who2006-2007：世界卫生组织儿童生长标准（2006 年）及参考值（2007 年）"));
    }

    void listing_fillsOutputPage()
    {
        ui::MainWindow &w = open({{QStringLiteral("中一班"), QStringLiteral("王,小明"), QStringLiteral("男"), QStringLiteral("2003-5"), 15, 100.5},
                                  {QStringLiteral("中一班"), QStringLiteral("李"), QStringLiteral("女"), QStringLiteral("2003-6"), 15.5, 99}});
        w.menuItem({QStringLiteral("输出可导入格式")})->trigger();
        QCOMPARE(w.listingText()->text(),
                 QStringLiteral("班级,姓名,性别,出生年月,视力左,视力右,体重,身高,血色素,体重评价,身高评价\n"
                                "中一班,\"王,小明\",男,2003-5,,,15,100.5,,,\n"
                                "中一班,李,女,2003-6,,,15.5,99,,,\n"));
        QCOMPARE(w.pages()->currentIndex(), 5);
        QCOMPARE(w.listingText()->selectedText().size(), w.listingText()->text().size());
    }

    // The output page's text: whole lines selected, copied to the clipboard.
    void listingView_selectsAndCopiesWholeLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("secondAndThird");
        QTest::newRow("ending with a line break") << QStringLiteral("班级,姓名\n甲\n乙\n丙\n") << 4 << QStringLiteral("甲\n乙\n");
        QTest::newRow("without a last line break") << QStringLiteral("a\nb\nc") << 3 << QStringLiteral("b\nc");
    }
    void listingView_selectsAndCopiesWholeLines()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(QString, secondAndThird);
        ui::ListingView view;
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setText(text);
        QCOMPARE(view.lineCount(), lines);
        QVERIFY(!view.hasSelection());
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view.selectedText(), text);
        const int height = view.fontMetrics().lineSpacing();
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(10, 3 + height + height / 2));
        QMouseEvent drag(QEvent::MouseMove, QPointF(10, 3 + 2 * height + height / 2), view.viewport()->mapToGlobal(QPointF(10, 3 + 2 * height + height / 2)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &drag);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(10, 3 + 2 * height + height / 2));
        QCOMPARE(view.selectedText(), secondAndThird);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), secondAndThird);
    }

    // The list and the workbook walk the children without the grid following
    // row by row (which froze the window on a district's children); the grid
    // ends on the last row, told once.
    void listAndWorkbook_walkWithoutTheGridFollowing_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("list") << QStringLiteral("输出可导入格式");
        QTest::newRow("workbook") << QStringLiteral("直接输出为Excel文件（反应较慢）");
    }
    void listAndWorkbook_walkWithoutTheGridFollowing()
    {
        QFETCH(QString, command);
        ui::MainWindow &w = open(classOf(300));
        QSignalSpy moves(&w.session().children(), &store::RecordSet::currentChanged);
        w.menuItem({command})->trigger();
        QVERIFY(m_dialogs.errors.isEmpty());
        QVERIFY2(moves.count() <= 2, qPrintable(QString::number(moves.count())));
        QCOMPARE(w.session().children().currentIndex(), 299);
        QCOMPARE(grid()->currentIndex().row(), 299);
    }

    void workbook_opensOrOffersToSave_cursorRestored()
    {
        ui::MainWindow &w = open(classOf(3));
        w.menuItem({QStringLiteral("直接输出为Excel文件（反应较慢）")})->trigger();
        QCOMPARE(m_dialogs.opened.size(), 1);
        const QString viewed = m_dialogs.opened.first();
        QVERIFY(QFile::exists(viewed));
        QVERIFY(viewed.endsWith(QLatin1String(".xlsx")));
        // Private to the user, in a folder of the user's own, never the shared temporary folder.
        QCOMPARE(QFile::permissions(viewed) & 0x0777, QFile::ReadUser | QFile::WriteUser);
        const QString folder = QFileInfo(viewed).absolutePath();
        QCOMPARE(QFile::permissions(folder) & 0x00ff, QFile::Permissions{}); // nothing for group and others
        QCOMPARE(QFileInfo(folder).ownerId(), QFileInfo(QDir::homePath()).ownerId());
        QVERIFY(!folder.startsWith(QDir::tempPath()));
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        // No program for spreadsheets: the user is told where the file is, and
        // it is saved where the user says, or left there until the window closes.
        QTemporaryDir dir;
        m_dialogs.canOpen = false;
        m_dialogs.saveAs = dir.filePath(QStringLiteral("名单.xlsx"));
        w.menuItem({QStringLiteral("直接输出为Excel文件（反应较慢）")})->trigger();
        QVERIFY2(m_dialogs.questions.last().contains(QDir::toNativeSeparators(m_dialogs.opened.last())), qPrintable(m_dialogs.questions.last()));
        QVERIFY(QFile::exists(m_dialogs.saveAs));
        QVERIFY(!QFile::exists(m_dialogs.opened.last()));
        QCOMPARE(w.runSummary()->text(), QStringLiteral("已保存 Excel 文件：%1").arg(QDir::toNativeSeparators(m_dialogs.saveAs)));
        m_dialogs.saveAs.clear();
        w.menuItem({QStringLiteral("直接输出为Excel文件（反应较慢）")})->trigger();
        const QString left = m_dialogs.opened.last();
        QVERIFY(QFile::exists(left));
        QVERIFY(w.runSummary()->text().contains(QDir::toNativeSeparators(left)));
        QVERIFY(m_dialogs.errors.isEmpty());
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        // Never over the database being read.
        m_dialogs.saveAs = m_file->path();
        w.menuItem({QStringLiteral("直接输出为Excel文件（反应较慢）")})->trigger();
        QCOMPARE(m_dialogs.errors.size(), 1);
        QVERIFY2(m_dialogs.errors.first().contains(QStringLiteral("程序正在读这个文件")), qPrintable(m_dialogs.errors.first()));
        QCOMPARE(m_file->column(QStringLiteral("SELECT count(*) FROM dat")), QVariantList{3});
        QVERIFY(!QFile::exists(m_dialogs.opened.last()));

        // What the window wrote for viewing goes with it.
        QVERIFY(QFile::exists(viewed));
        m_window.reset();
        QVERIFY(!QFile::exists(viewed));
        QVERIFY(!QFile::exists(left));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void workbooksLeftByAnEndedProgram_goAtTheNextStart()
    {
        const QString root = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("workbooks"));
        // A process id that no running program has: a child that has ended.
        QProcess ended;
        ended.start(QStringLiteral(TAVRISK_BINARY), {QStringLiteral("--version")});
        QVERIFY(ended.waitForStarted());
        const qint64 pid = ended.processId();
        QVERIFY(ended.waitForFinished());
        const QString left = QDir(root).filePath(QString::number(pid));
        QVERIFY(QDir().mkpath(left));
        QFile file(QDir(left).filePath(QStringLiteral("儿童名单.xlsx")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        open(classOf(1));
        QVERIFY(!QFileInfo::exists(left));
    }

    void hostileTexts_savedWhole_orRefusedClearly_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal"); // empty: saved as typed
        const QString longText(100000, QChar(0x4e2d));
        const QString control = QStringLiteral("a\tb\u0001c\u0000d\r\n");
        for (int c = 0; c < 11; ++c) {
            const bool number = c == 6 || c == 7;
            QTest::addRow("long %d", c) << c << longText
                                        << (number ? QStringLiteral("'%1' is not a valid floating point value").arg(longText) : QString());
            QTest::addRow("control %d", c) << c << control
                                           << (number ? QStringLiteral("'%1' is not a valid floating point value").arg(control) : QString());
        }
        QTest::newRow("huge number") << 6 << QStringLiteral("1e400") << QStringLiteral("'1e400' is not a valid floating point value");
        QTest::newRow("not a number") << 7 << QStringLiteral("nan") << QStringLiteral("'nan' is not a valid floating point value");
    }
    void hostileTexts_savedWhole_orRefusedClearly()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        ui::MainWindow &w = open(classOf(1));
        QAbstractItemModel *model = grid()->model();
        const bool stored = model->setData(model->index(0, column), text);
        QCOMPARE(stored, refusal.isEmpty());
        if (!stored) {
            QCOMPARE(m_dialogs.errors, QStringList{refusal});
            return;
        }
        w.session().children().post();
        const QString field = store::schema::childColumns().at(column);
        QCOMPARE(m_file->texts(QStringLiteral("SELECT %1 FROM dat").arg(field)), QStringList{text});
    }

    // A weight or height typed into the grid is read as the run and the
    // report read it: full-width digits are a number, an exponent or a sign
    // is refused in the user's words, anything else is the column's to take.
    void measuresTyped_readAsTheReportReads_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored"); // none: refused
        QTest::addColumn<QString>("refusal");
        QTest::newRow("full-width digits") << 6 << QStringLiteral("１８．５") << QVariant(18.5) << QString();
        QTest::newRow("a full stop for the point") << 7 << QStringLiteral("105。5") << QVariant(105.5) << QString();
        QTest::newRow("an exponent") << 6 << QStringLiteral("1e2") << QVariant() << QStringLiteral("体重“1e2”不是数字：体重、身高只写数字和小数点");
        QTest::newRow("a sign") << 7 << QStringLiteral("+100") << QVariant() << QStringLiteral("身高“+100”不是数字：体重、身高只写数字和小数点");
        QTest::newRow("a point first") << 6 << QStringLiteral(".5") << QVariant() << QStringLiteral("体重“.5”不是数字：体重、身高只写数字和小数点");
        QTest::newRow("words") << 6 << QStringLiteral("abc") << QVariant() << QStringLiteral("'abc' is not a valid floating point value");
    }
    void measuresTyped_readAsTheReportReads()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        QFETCH(QString, refusal);
        ui::MainWindow &w = open(classOf(1));
        QAbstractItemModel *model = grid()->model();
        QCOMPARE(model->setData(model->index(0, column), typed), stored.isValid());
        if (!stored.isValid()) {
            QCOMPARE(m_dialogs.errors, QStringList{refusal});
            return;
        }
        w.session().children().post();
        const QString field = store::schema::childColumns().at(column);
        QCOMPARE(m_file->column(QStringLiteral("SELECT %1 FROM dat").arg(field)), QVariantList{stored});
    }

    void farCutoffsAndBirthYears_endWithAMessage_data()
    {
        QTest::addColumn<QString>("birth");
        QTest::addColumn<QString>("cutoff");
        QTest::addColumn<QString>("message");
        const QString child = QStringLiteral("不能评价的儿童（评价已清空）：\n编号 1，小一班，甲：");
        QTest::newRow("cut-off in year 1000") << QStringLiteral("2003-5") << QStringLiteral("1000-1-1")
                                              << child + QStringLiteral("出生年月晚于截止日期");
        QTest::newRow("cut-off in year 9999") << QStringLiteral("2003-5") << QStringLiteral("9999-12-31")
                                              << child + QStringLiteral("年龄 7996 岁 7 个月，岁月“79967”会被当作更小的年龄，请检查出生年月和截止日期");
        QTest::newRow("cut-off in year 10000") << QStringLiteral("2003-5") << QStringLiteral("10000-1-1") << QStringLiteral("'10000-1-1' is not a valid date");
        QTest::newRow("birth in year 0") << QStringLiteral("0-5") << QStringLiteral("2007-4-1")
                                         << child + QStringLiteral("出生年月“0-5”不是有效的年月，应写成“年-月”，如 2003-5");
        QTest::newRow("birth in year 9999") << QStringLiteral("9999-5") << QStringLiteral("2007-4-1")
                                            << child + QStringLiteral("出生年月晚于截止日期");
    }
    void farCutoffsAndBirthYears_endWithAMessage()
    {
        QFETCH(QString, birth);
        QFETCH(QString, cutoff);
        QFETCH(QString, message);
        ui::MainWindow &w = open({{QStringLiteral("小一班"), QStringLiteral("甲"), QStringLiteral("男"), birth, 15, 100}});
        m_file->addNorm(QStringLiteral("bz"), QStringLiteral("311"), 15, 2);
        w.cutoffEdit()->setText(cutoff);
        w.evaluateButton()->click();
        QCOMPARE(m_dialogs.errors, QStringList{message});
        QCOMPARE(m_file->column(QStringLiteral("SELECT count(*) FROM dat WHERE 体重评价 IS NOT NULL")), QVariantList{0});
    }

    void models_passTheModelTester()
    {
        ui::MainWindow &w = open(classOf(5));
        QAbstractItemModelTester tester(grid()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        store::RecordSet &children = w.session().children();
        children.append();
        children.cancel();
        children.append();
        children.field(QStringLiteral("姓名")).setText(QStringLiteral("新"));
        children.post();
        children.setSort(QStringLiteral("姓名 DESC"));
        children.setFilter(QStringLiteral("班级='小一班'"));
        children.setFiltered(true);
        children.remove();
        children.setFiltered(false);
        QCOMPARE(grid()->model()->rowCount(), 5);
        // The norm grids' models, through opening, paging and closing.
        m_file->addNorm(QStringLiteral("bz"), QStringLiteral("311"), 15, 2);
        for (int table = 0; table < 4; ++table) {
            QAbstractItemModelTester norms(w.normGrid(table)->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            store::RecordSet &set = w.session().norms(table);
            set.refresh();
            set.last();
            set.close();
            set.open();
        }
        QCOMPARE(w.normGrid(1)->model()->rowCount(), 1);
    }

    void screenshot_ofDemoData()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dat.db"));
        store::createDatabase(path, QStringLiteral("cn2009"), true);
        RecordingDialogs dialogs;
        ui::MainWindow w(path, &dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.cutoffEdit()->setText(QStringLiteral("2026-9-1"));
        w.evaluateButton()->click();
        clickTitle(0, w.childrenGrid());
        // Into the build folder (beside the test), never the working folder.
        const QDir folder(QCoreApplication::applicationDirPath());
        QVERIFY(w.grab().save(folder.filePath(QStringLiteral("mainwindow.png"))));
        w.popupMenu()->popup(w.childrenGrid()->mapToGlobal(QPoint(200, 100)));
        QVERIFY(w.popupMenu()->grab().save(folder.filePath(QStringLiteral("popupmenu.png"))));
        w.popupMenu()->hide();
        w.menuItem({QStringLiteral("输出可导入格式")})->trigger();
        QVERIFY(w.grab().save(folder.filePath(QStringLiteral("listing.png"))));
        QVERIFY(dialogs.errors.isEmpty());
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
