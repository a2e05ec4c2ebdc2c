// The window's layout: what it holds, its texts and geometry.
#include "mainwindow.h"
#include "fonts.h"
#include "store/promotion.h"

#include "datagrid.h"
#include "listingview.h"
#include "dialogs.h"
#include "navigator.h"
#include "recordsetmodel.h"
#include "growthchart.h"
#include "reportpage.h"
#include "reportwindow.h"
#include "evaluation/cutoff.h"
#include "store/base/error.h"
#include "store/base/schema.h"

#include <QGuiApplication>
#include <QActionGroup>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>

namespace ui {

namespace s = store::schema;

QString gradeBands()
{
    return QStringLiteral("评价按（测量值 − 均值）÷ 标准差 分六档：\n"
                          "下：低于 −2\n中下：−2 至 −1（不含 −1）\n中一：−1 至 0（不含 0）\n"
                          "中十：0 至 +1\n中上：+1 至 +2（不含 +1）\n上：高于 +2");
}

MainWindow::MainWindow(const QString &databasePath, Dialogs *dialogs, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                              | Qt::WindowCloseButtonHint),
      m_databasePath(databasePath), m_dialogs(dialogs)
{
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<MessageBoxes>();
        m_dialogs = m_ownDialogs.get();
    }
    buildWindow();
    openDatabase();
}

MainWindow::~MainWindow()
{
    store::setPasswordPrompt({});
    // The controls go first, while the record sets they show still exist:
    // an open cell editor hands its text to its row as it closes.
    delete takeCentralWidget();
}

void MainWindow::buildWindow()
{
    setWindowTitle(QStringLiteral("Tavrisk"));
    setFont(songFont(12));
    auto *client = new QWidget(this);
    client->setAutoFillBackground(true);
    client->setBackgroundRole(QPalette::Button);
    setCentralWidget(client);
    setFixedSize(821, 597);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));

    auto *banner = new QLabel(QStringLiteral("    Tavrisk"), client);
    banner->setObjectName(QStringLiteral("Panel1"));
    banner->setGeometry(0, 0, 821, 65);
    banner->setFont(songFont(16, true));
    banner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    banner->setFrameStyle(QFrame::Panel | QFrame::Raised);

    m_pages = new QTabWidget(client);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->setGeometry(0, 65, 821, 532);
    const QString captions[4] = {QStringLiteral("男高"), QStringLiteral("男重"), QStringLiteral("女高"), QStringLiteral("女重")};
    for (int table = 0; table < 4; ++table)
        m_pages->addTab(buildNormPage(table), captions[table]);
    m_pages->addTab(buildEntryPage(), QStringLiteral("数据录入与评价系统"));
    m_outputPage = buildOutputPage();
    m_pages->addTab(m_outputPage, QStringLiteral("输出打印"));
    m_reportPage = new HealthReportPage(m_session, m_dialogs);
    m_reportPage->setBeforeReport([this] { return saveEditedChild(); });
    connect(m_reportPage, &HealthReportPage::failed, this, &MainWindow::showError);
    connect(m_reportPage, &HealthReportPage::chartRequested, this, &MainWindow::showGrowthChart);
    m_pages->addTab(m_reportPage, QStringLiteral("体检统计"));
    m_reportWindow = new ReportWindow(m_session, m_reportPage, m_dialogs, this);
    connect(m_reportPage, &HealthReportPage::reportShown, m_reportWindow, &ReportWindow::showReport);
    connect(m_reportPage, &HealthReportPage::windowRequested, this, &MainWindow::showReportWindow);
    // The grid's marks judge by the index the database has now.
    connect(m_reportPage, &HealthReportPage::wastingIndexChanged, this, [this] {
        m_growthLines.reset();
        m_grids[kChildren]->viewport()->update();
    });
    // Kept, the check-up's values are the last round's.
    connect(m_reportPage, &HealthReportPage::archived, this, [this] {
        m_roundDays.reset();
        m_grids[kChildren]->viewport()->update();
    });
    auto *reportKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(reportKey, &QShortcut::activated, this, &MainWindow::showReportWindow);
    m_pages->setCurrentIndex(4);
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_pages->widget(index) == m_outputPage)
            selectListing();
    });
    buildPopupMenu();
}

QWidget *MainWindow::buildNormPage(int table)
{
    const int n = table + 1; // the widgets keep the numbers users and tests know them by
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet%1").arg(n));
    store::RecordSet &set = m_session.norms(table);
    m_models[table] = new RecordSetModel(&set, {}, false, this);
    auto *navigator = new Navigator(&set, m_dialogs, page);
    navigator->setObjectName(QStringLiteral("DBNavigator%1").arg(n));
    navigator->setGeometry(9, 8, 240, 25);
    navigator->setEnabled(false);
    auto *grid = new DataGrid(m_models[table], page);
    grid->setObjectName(QStringLiteral("DBGrid%1").arg(n));
    grid->setGeometry(8, 32, 460, 460);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(grid, &DataGrid::failed, this, &MainWindow::showError);
    m_navigators[table] = navigator;
    m_grids[table] = grid;
    return page;
}

QWidget *MainWindow::buildEntryPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet5"));
    store::RecordSet &children = m_session.children();
    m_models[kChildren] = new RecordSetModel(&children, s::childColumns(), true, this);
    // A value the run or the report cannot use is marked as soon as it is
    // there, and the line under the grid says why once the row is saved.
    m_models[kChildren]->setCellCheck([this](int row, const QString &column, const QVariant &value) { return entryFault(row, column, value); });
    m_models[kChildren]->setCellNote([this](int row, const QString &column, const QVariant &value) { return earlierRound(row, column, value); });
    // A value typed is of this round: its row's days are read again.
    connect(&children, &store::RecordSet::rowChanged, this, [this](int row) {
        store::RecordSet &set = m_session.children();
        if (m_roundDays && row >= 0 && row < set.rowCount())
            m_roundDays->days.remove(set.rowId(row));
    });
    connect(&children, &store::RecordSet::reset, this, [this] { m_roundDays.reset(); });
    m_models[kChildren]->setInputReader(evaluation::typedMeasure);
    connect(&children, &store::RecordSet::rowChanged, this, &MainWindow::sayEntryFaults);

    auto *grid = new DataGrid(m_models[kChildren], page);
    grid->setObjectName(QStringLiteral("DBGrid5"));
    grid->setGeometry(8, 31, 795, 455);
    grid->horizontalHeader()->setFont(songFont(12));
    // 姓名 has the toolkit's default width of the old program, 64 px: all eleven columns fit.
    const int widths[11] = {84, 64, 36, 71, 71, 72, 67, 69, 78, 69, 67};
    for (int c = 0; c < 11; ++c)
        grid->setColumnWidth(c, widths[c]);
    const QString bands = gradeBands();
    m_models[kChildren]->setTitleToolTip(int(s::childColumns().indexOf(s::kWeightGrade)), bands);
    m_models[kChildren]->setTitleToolTip(int(s::childColumns().indexOf(s::kHeightGrade)), bands);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint &at) { m_popup->popup(grid->viewport()->mapToGlobal(at)); });
    grid->setDiscardQuestion([this](const QString &column, const QString &text) {
        return m_dialogs->confirm(this, discardQuestion(column, text));
    });
    connect(grid, &DataGrid::enterPressed, this, &MainWindow::enterPressed);
    connect(grid, &DataGrid::deletePressed, this, [this] { m_navigators[kChildren]->click(Navigator::Delete); });
    connect(grid, &DataGrid::titleClicked, this, &MainWindow::sortByColumn);
    connect(grid, &DataGrid::failed, this, &MainWindow::showError);
    connect(m_models[kChildren], &RecordSetModel::failed, this, &MainWindow::showError);
    connect(&children, &store::RecordSet::dataChange, this, &MainWindow::showCount);
    // The current child's growth chart: Ctrl+G, or a double-click on its row's header.
    auto *chart = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), grid, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(chart, &QShortcut::activated, this, &MainWindow::showCurrentChart);
    connect(grid->verticalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int row) {
        guarded([&] { m_session.children().moveTo(row); });
        showCurrentChart();
    });
    m_grids[kChildren] = grid;

    auto *navigator = new Navigator(&children, m_dialogs, page);
    navigator->setObjectName(QStringLiteral("DBNavigator5"));
    navigator->setGeometry(8, 8, 240, 25);
    connect(navigator, &Navigator::failed, this, &MainWindow::showError);
    navigator->setGrid(grid);
    m_navigators[kChildren] = navigator;

    m_countLabel = new QLabel(QStringLiteral("总人数："), page);
    m_countLabel->setObjectName(QStringLiteral("Label2"));
    m_countLabel->move(256, 15);
    m_countLabel->setMinimumWidth(180);
    auto *label1 = new QLabel(QStringLiteral("截至日期 [格式：2007-4-1] "), page);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->move(449, 11);
    m_cutoffEdit = new QLineEdit(page);
    m_cutoffEdit->setObjectName(QStringLiteral("Edit1"));
    m_cutoffEdit->setGeometry(604, 6, 121, 20);
    m_evaluateButton = new QPushButton(QStringLiteral("自动评价"), page);
    m_evaluateButton->setObjectName(QStringLiteral("Button1"));
    m_evaluateButton->setGeometry(729, 3, 75, 25);
    connect(m_evaluateButton, &QPushButton::clicked, this, &MainWindow::evaluate);
    // Enter in the date box runs the evaluation, as the button does.
    connect(m_cutoffEdit, &QLineEdit::returnPressed, this, &MainWindow::evaluate);
    // Its day is the check-up's: measures typed are kept as taken on it.
    connect(m_cutoffEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        QDate day;
        try {
            if (!text.trimmed().isEmpty())
                day = evaluation::Cutoff(text).date();
        } catch (const store::Error &) {
            // Not a day (yet): today's, until it is one.
        }
        m_session.children().setMeasureDay(day);
        m_roundDays.reset();
        m_grids[kChildren]->viewport()->update();
    });
    m_runSummary = new QLabel(page);
    m_runSummary->setObjectName(QStringLiteral("RunSummary"));
    m_runSummary->setGeometry(8, 488, 690, 16);
    m_importButton = new QPushButton(QStringLiteral("导入花名册…"), page);
    m_importButton->setObjectName(QStringLiteral("ImportRosterButton"));
    m_importButton->setToolTip(QStringLiteral("从 Excel、WPS 表格或 CSV 文件导入儿童名单和体检结果（Ctrl+I）"));
    m_importButton->setGeometry(704, 482, 100, 22);
    connect(m_importButton, &QPushButton::clicked, this, &MainWindow::importClassList);
    auto *importKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), page, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(importKey, &QShortcut::activated, this, &MainWindow::importClassList);

    grid->setFocusPolicy(Qt::StrongFocus);
    m_evaluateButton->setFocusPolicy(Qt::StrongFocus);
    QWidget::setTabOrder(grid, navigator);
    QWidget::setTabOrder(navigator, m_evaluateButton);
    QWidget::setTabOrder(m_evaluateButton, m_cutoffEdit);
    return page;
}

QWidget *MainWindow::buildOutputPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet6"));
    auto *strip = new QLabel(QStringLiteral("将以下生成的数据复制到Excel中，点数据，分列，转换为表格即可排版打印"), page);
    strip->setObjectName(QStringLiteral("Panel2"));
    strip->setFont(songFont(16, true));
    // A style sheet: the label's own palette loses to the tab page's under the styles here.
    strip->setStyleSheet(QStringLiteral("color: blue;"));
    strip->setAlignment(Qt::AlignCenter);
    strip->setGeometry(0, 0, 815, 33);
    m_listingText = new ListingView(page);
    m_listingText->setText(QStringLiteral("Memo1"));
    m_listingText->setObjectName(QStringLiteral("Memo1"));
    m_listingText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_listingText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_listingText->setGeometry(0, 33, 815, 472);
    return page;
}

void MainWindow::buildPopupMenu()
{
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu1"));
    m_popup->setSeparatorsCollapsible(false);
    const auto blank = [this] { m_popup->addAction(QStringLiteral(" ")); };

    QMenu *classes = m_popup->addMenu(QStringLiteral("设定班级"));
    m_classMenu = classes;
    for (const QString &name : s::classNames()) {
        QAction *item = classes->addAction(name);
        connect(item, &QAction::triggered, this, [this, name] { setClass(name); });
    }
    m_popup->addSeparator();
    blank();
    blank();
    connect(m_popup->addAction(QStringLiteral("输出可导入格式")), &QAction::triggered, this, &MainWindow::fillListing);
    connect(m_popup->addAction(QStringLiteral("直接输出为Excel文件（反应较慢）")), &QAction::triggered, this, &MainWindow::exportWorkbook);
    blank();
    blank();
    m_popup->addSeparator();
    QMenu *filters = m_popup->addMenu(QStringLiteral("筛选班级"));
    filters->setSeparatorsCollapsible(false);
    connect(filters->addAction(QStringLiteral("显示全部班级")), &QAction::triggered, this, &MainWindow::showAllClasses);
    filters->addSeparator();
    // The class in force is checked.
    m_filterItems = new QActionGroup(this);
    m_filterItems->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const QString &name : s::classNames()) {
        QAction *item = filters->addAction(name);
        item->setCheckable(true);
        m_filterItems->addAction(item);
        connect(item, &QAction::triggered, this, [this, name] { filterClass(name); });
    }
    // Every class but the children who have left; those by their class.
    filters->addSeparator();
    for (const QString &name : {inKindergartenCaption(), store::graduatedClass()}) {
        QAction *item = filters->addAction(name);
        item->setCheckable(true);
        m_filterItems->addAction(item);
        connect(item, &QAction::triggered, this, [this, name] { filterClass(name); });
    }
}

QAction *MainWindow::menuItem(const QStringList &path) const
{
    QMenu *menu = m_popup;
    QAction *found = nullptr;
    for (const QString &caption : path) {
        found = nullptr;
        for (QAction *a : menu ? menu->actions() : QList<QAction *>{}) {
            if (a->text() == caption) {
                found = a;
                break;
            }
        }
        if (!found)
            return nullptr;
        menu = found->menu();
    }
    return found;
}

} // namespace ui
