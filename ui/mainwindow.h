#pragma once

#include "store/session.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace ui {

class DataGrid;

// The folder of the workbooks this program writes for viewing: the user's
// own (mode 0700), one per running program. Made when first asked for and
// removed with everything in it when the program no longer needs it; what a
// program that ended without tidying left is removed at the next start.
class ViewedWorkbooks
{
public:
    ViewedWorkbooks();
    ~ViewedWorkbooks();
    ViewedWorkbooks(const ViewedWorkbooks &) = delete;
    ViewedWorkbooks &operator=(const ViewedWorkbooks &) = delete;
    // Throws store::Error when it cannot be made.
    QString folder();

private:
    QString m_root;
    QString m_folder;
};

class Dialogs;
class Navigator;
class RecordSetModel;

// The program's one window: a banner and six pages (the four norm tables,
// data entry and evaluation, the output page). Every handler reports its
// failure in the error box and the window goes on.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // dialogs may be null (real message boxes). The window opens the database
    // in FormCreate, called by the constructor.
    explicit MainWindow(const QString &databasePath, Dialogs *dialogs = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    store::Session &session() { return m_session; }
    DataGrid *DBGrid(int n) const { return m_grids[n - 1]; }
    Navigator *DBNavigator(int n) const { return m_navigators[n - 1]; }
    QTabWidget *PageControl1() const { return m_pages; }
    QLineEdit *Edit1() const { return m_edit1; }
    QPushButton *Button1() const { return m_button1; }
    QLabel *Label2() const { return m_label2; }
    // What the last evaluation run did, under the grid.
    QLabel *runSummary() const { return m_runSummary; }
    QPlainTextEdit *Memo1() const { return m_memo1; }
    QMenu *PopupMenu1() const { return m_popup; }
    // A pop-up menu item by its caption path, e.g. {"设定班级", "中二班"}.
    QAction *menuItem(const QStringList &path) const;

    // Handlers, as the window's controls call them.
    void FormCreate();
    void Button1Click();
    void DBGrid5KeyPress(QChar key);
    void DBGrid5TitleClick(int column);
    void DataSource5DataChange();
    void N20Click(const QString &caption);
    void N4Click(const QString &caption);
    void N18Click();
    void N3Click();
    void N34Click();
    void TabSheet6Show();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    QWidget *buildNormPage(int n);
    QWidget *buildEntryPage();
    QWidget *buildOutputPage();
    void buildPopupMenu();
    // Runs a handler; a failure goes to the error box.
    void guarded(const std::function<void()> &handler);
    void showError(const QString &message);

    QString m_databasePath;
    Dialogs *m_dialogs;
    std::unique_ptr<Dialogs> m_ownDialogs;
    store::Session m_session;
    ViewedWorkbooks m_workbooks;
    QTabWidget *m_pages = nullptr;
    DataGrid *m_grids[5] = {};
    Navigator *m_navigators[5] = {};
    RecordSetModel *m_models[5] = {};
    QLineEdit *m_edit1 = nullptr;
    QPushButton *m_button1 = nullptr;
    QLabel *m_label2 = nullptr;
    QLabel *m_runSummary = nullptr;
    QPlainTextEdit *m_memo1 = nullptr;
    QMenu *m_popup = nullptr;
    QWidget *m_outputPage = nullptr;
};

// The question asked before a text a cell refused is thrown away.
QString discardQuestion(const QString &column, const QString &text);

// The window's text font: 宋体 where the machine has it, else a CJK font of
// the machine, at the given pixel height.
QFont songFont(int pixelSize, bool bold = false);

} // namespace ui
