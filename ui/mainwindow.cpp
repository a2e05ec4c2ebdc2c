// The window's layout: what it holds, its texts and geometry.
#include "mainwindow.h"

#include "datagrid.h"
#include "dialogs.h"
#include "navigator.h"
#include "recordsetmodel.h"
#include "store/schema.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>

namespace ui {

namespace s = store::schema;

QFont songFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Sans CJK")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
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
    FormCreate();
}

MainWindow::~MainWindow()
{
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
    for (int n = 1; n <= 4; ++n)
        m_pages->addTab(buildNormPage(n), captions[n - 1]);
    m_pages->addTab(buildEntryPage(), QStringLiteral("数据录入与评价系统"));
    m_outputPage = buildOutputPage();
    m_pages->addTab(m_outputPage, QStringLiteral("输出打印"));
    m_pages->setCurrentIndex(4);
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_pages->widget(index) == m_outputPage)
            TabSheet6Show();
    });
    buildPopupMenu();
}

QWidget *MainWindow::buildNormPage(int n)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet%1").arg(n));
    store::RecordSet &set = m_session.query(n);
    m_models[n - 1] = new RecordSetModel(&set, {}, false, this);
    auto *navigator = new Navigator(&set, m_dialogs, page);
    navigator->setObjectName(QStringLiteral("DBNavigator%1").arg(n));
    navigator->setGeometry(9, 8, 240, 25);
    navigator->setEnabled(false);
    auto *grid = new DataGrid(m_models[n - 1], page);
    grid->setObjectName(QStringLiteral("DBGrid%1").arg(n));
    grid->setGeometry(8, 32, 460, 460);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(grid, &DataGrid::failed, this, &MainWindow::showError);
    m_navigators[n - 1] = navigator;
    m_grids[n - 1] = grid;
    return page;
}

QWidget *MainWindow::buildEntryPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet5"));
    store::RecordSet &children = m_session.children();
    m_models[4] = new RecordSetModel(&children, s::childColumns(), true, this);

    auto *grid = new DataGrid(m_models[4], page);
    grid->setObjectName(QStringLiteral("DBGrid5"));
    grid->setGeometry(8, 31, 795, 455);
    grid->horizontalHeader()->setFont(songFont(12));
    const int widths[11] = {84, -1, 36, 71, 71, 72, 67, 69, 78, 69, 67};
    for (int c = 0; c < 11; ++c) {
        if (widths[c] > 0)
            grid->setColumnWidth(c, widths[c]);
    }
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint &at) { m_popup->popup(grid->viewport()->mapToGlobal(at)); });
    grid->setDiscardQuestion([this](const QString &column, const QString &text) {
        return m_dialogs->confirm(this, discardQuestion(column, text));
    });
    connect(grid, &DataGrid::keyPressed, this, &MainWindow::DBGrid5KeyPress);
    connect(grid, &DataGrid::titleClicked, this, &MainWindow::DBGrid5TitleClick);
    connect(grid, &DataGrid::failed, this, &MainWindow::showError);
    connect(m_models[4], &RecordSetModel::failed, this, &MainWindow::showError);
    connect(&children, &store::RecordSet::dataChange, this, &MainWindow::DataSource5DataChange);
    m_grids[4] = grid;

    auto *navigator = new Navigator(&children, m_dialogs, page);
    navigator->setObjectName(QStringLiteral("DBNavigator5"));
    navigator->setGeometry(8, 8, 240, 25);
    connect(navigator, &Navigator::failed, this, &MainWindow::showError);
    m_navigators[4] = navigator;

    m_label2 = new QLabel(QStringLiteral("总人数："), page);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->move(256, 15);
    m_label2->setMinimumWidth(180);
    auto *label1 = new QLabel(QStringLiteral("截至日期 [格式：2007-4-1] "), page);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->move(449, 11);
    m_edit1 = new QLineEdit(page);
    m_edit1->setObjectName(QStringLiteral("Edit1"));
    m_edit1->setGeometry(604, 6, 121, 20);
    m_button1 = new QPushButton(QStringLiteral("自动评价"), page);
    m_button1->setObjectName(QStringLiteral("Button1"));
    m_button1->setGeometry(729, 3, 75, 25);
    connect(m_button1, &QPushButton::clicked, this, &MainWindow::Button1Click);
    m_runSummary = new QLabel(page);
    m_runSummary->setObjectName(QStringLiteral("RunSummary"));
    m_runSummary->setGeometry(8, 488, 795, 16);

    grid->setFocusPolicy(Qt::StrongFocus);
    m_button1->setFocusPolicy(Qt::StrongFocus);
    QWidget::setTabOrder(grid, navigator);
    QWidget::setTabOrder(navigator, m_button1);
    QWidget::setTabOrder(m_button1, m_edit1);
    return page;
}

QWidget *MainWindow::buildOutputPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet6"));
    auto *strip = new QLabel(QStringLiteral("将以下生成的数据复制到Excel中，点数据，分列，转换为表格即可排版打印"), page);
    strip->setObjectName(QStringLiteral("Panel2"));
    strip->setFont(songFont(16, true));
    QPalette blue = strip->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    strip->setPalette(blue);
    strip->setAlignment(Qt::AlignCenter);
    strip->setGeometry(0, 0, 815, 33);
    m_memo1 = new QPlainTextEdit(QStringLiteral("Memo1"), page);
    m_memo1->setObjectName(QStringLiteral("Memo1"));
    m_memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo1->setGeometry(0, 33, 815, 472);
    return page;
}

void MainWindow::buildPopupMenu()
{
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu1"));
    m_popup->setSeparatorsCollapsible(false);
    const auto blank = [this] { m_popup->addAction(QStringLiteral(" ")); };

    QMenu *setClass = m_popup->addMenu(QStringLiteral("设定班级"));
    for (const QString &name : s::classNames()) {
        QAction *item = setClass->addAction(name);
        connect(item, &QAction::triggered, this, [this, name] { guarded([&] { N20Click(name); }); });
    }
    m_popup->addSeparator();
    blank();
    blank();
    connect(m_popup->addAction(QStringLiteral("输出可导入格式")), &QAction::triggered, this, [this] { guarded([&] { N3Click(); }); });
    connect(m_popup->addAction(QStringLiteral("直接输出为Excel文件（反应较慢）")), &QAction::triggered, this,
            [this] { guarded([&] { N34Click(); }); });
    blank();
    blank();
    m_popup->addSeparator();
    QMenu *upgrade = m_popup->addMenu(QStringLiteral("升级班级"));
    upgrade->addAction(QStringLiteral("大班=>毕业（第一步执行）"));
    upgrade->addAction(QStringLiteral("中班=>大班（第二步执行）"));
    upgrade->addAction(QStringLiteral("小班=>中班（第三步执行）"));
    upgrade->menuAction()->setVisible(false);
    QMenu *filter = m_popup->addMenu(QStringLiteral("筛选班级"));
    filter->setSeparatorsCollapsible(false);
    connect(filter->addAction(QStringLiteral("显示全部班级")), &QAction::triggered, this, [this] { guarded([&] { N18Click(); }); });
    filter->addSeparator();
    for (const QString &name : s::classNames()) {
        QAction *item = filter->addAction(name);
        connect(item, &QAction::triggered, this, [this, name] { guarded([&] { N4Click(name); }); });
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
