#pragma once

#include "growthchartdialog.h"
#include "store/checkups.h"
#include "store/growthlines.h"
#include "store/records/session.h"
#include "viewedworkbooks.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;

namespace ui {

class DataGrid;
class HealthReportPage;
class ReportWindow;
class Dialogs;
class ListingView;
class Navigator;
class RecordSetModel;

// The program's one window: a banner and six pages (the four norm tables,
// data entry and evaluation, the output page), and the health-check report's page. Every command of the window
// reports its failure in the error box and the window goes on.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // dialogs may be null (real message boxes). The constructor opens the
    // database (importing the old program's dat.mdb beside a missing dat.db).
    explicit MainWindow(const QString &databasePath, Dialogs *dialogs = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    store::Session &session() { return m_session; }
    // The grids and navigators of the pages: the norm tables bg, bz, gg, gz
    // (0 to 3, in schema::normTables() order), and the children.
    DataGrid *normGrid(int table) const { return m_grids[table]; }
    DataGrid *childrenGrid() const { return m_grids[kChildren]; }
    Navigator *childrenNavigator() const { return m_navigators[kChildren]; }
    QTabWidget *pages() const { return m_pages; }
    QLineEdit *cutoffEdit() const { return m_cutoffEdit; }
    QPushButton *evaluateButton() const { return m_evaluateButton; }
    // "总人数：" and the number of children shown.
    QLabel *countLabel() const { return m_countLabel; }
    // What the last evaluation run did, under the grid.
    QLabel *runSummary() const { return m_runSummary; }
    // 导入花名册…, beside the line under the grid.
    QPushButton *importButton() const { return m_importButton; }
    // The output page's text: the listing for pasting.
    ListingView *listingText() const { return m_listingText; }
    QMenu *popupMenu() const { return m_popup; }
    // The 体检统计 page, after the six.
    HealthReportPage *reportPage() const { return m_reportPage; }
    ReportWindow *reportWindow() const { return m_reportWindow; }
    // The growth chart shown last, while it is open.
    GrowthChartDialog *growthChart() const { return m_growthChart; }
    // A pop-up menu item by its caption path, e.g. {"设定班级", "中二班"}.
    QAction *menuItem(const QStringList &path) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    // The commands of the window; each reports its own failure.
    void evaluate();
    void enterPressed();
    void sortByColumn(int column);
    void showCount();
    void setClass(const QString &name);
    // A class, or inKindergartenCaption() for every class but 已毕业.
    void filterClass(const QString &name);
    void showAllClasses();
    void fillListing();
    void exportWorkbook();
    void selectListing();
    // The growth chart of a child, or of the grid's current child.
    void showGrowthChart(qint64 childId);
    void showCurrentChart();
    // The report's own window (Ctrl+R, or from the report page).
    void showReportWindow();
    // Under the grid, what is wrong with the values of a saved child.
    void sayEntryFaults(int row);
    // What is wrong with a value of the children's grid, in the light of its row.
    QString entryFault(int row, const QString &column, const QVariant &value);
    // A class list from a spreadsheet: a file, its preview, then the import.
    void importClassList();

private:
    static constexpr int kChildren = 4;

    void openDatabase();
    // Opens the database; where a district's office logs in, for looking
    // only (lookOnlyAsTheOffice), each row's header naming its child's kindergarten.
    void openSession(const QString &location);
    void lookOnlyAsTheOffice();
    // Where no database is there at all: asks whether to make a new one
    // there with the default standard, and opens it; false where not.
    bool offerNewDatabase();
    // Asks for a server's address and opens the database there; remembered
    // for the next start when it opens.
    bool connectToServer();
    // Checks the class in force in the 筛选班级 menu and names it by the count.
    void markFilter();
    void buildWindow();
    QWidget *buildNormPage(int table);
    QWidget *buildEntryPage();
    QWidget *buildOutputPage();
    void buildPopupMenu();
    // Saves the children's row being edited, with the text of an open cell
    // editor; false when the user chose to stay in the cell, and throws when
    // the row cannot be saved.
    bool saveEditedChild();
    // Runs a command; a failure goes to the error box.
    void guarded(const std::function<void()> &command);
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
    QLineEdit *m_cutoffEdit = nullptr;
    QPushButton *m_evaluateButton = nullptr;
    QPushButton *m_importButton = nullptr;
    QMenu *m_classMenu = nullptr;
    QLabel *m_countLabel = nullptr;
    QLabel *m_runSummary = nullptr;
    ListingView *m_listingText = nullptr;
    QMenu *m_popup = nullptr;
    QActionGroup *m_filterItems = nullptr;
    QString m_filterClass; // the class shown, empty for all
    QWidget *m_outputPage = nullptr;
    HealthReportPage *m_reportPage = nullptr;
    ReportWindow *m_reportWindow = nullptr;
    bool m_entryFaultShown = false; // the line under the grid names a child's faults
    // The open database's growth lines and index, read when first needed.
    struct GrowthJudgement
    {
        store::GrowthLines lines;
        store::WastingIndex index = store::WastingIndex::BmiForAge;
    };
    std::optional<GrowthJudgement> m_growthLines;
    // Where the round begins, and the days the measures of the children
    // shown were taken (by 编号, read as rows are painted), for the grid to
    // mark values of an earlier round.
    struct RoundDays
    {
        std::unique_ptr<store::Rounds> rounds;
        QHash<qint64, store::ChildCheck> days;
    };
    std::optional<RoundDays> m_roundDays;
    QString earlierRound(int row, const QString &column, const QVariant &value);
    QPointer<GrowthChartDialog> m_growthChart;
};

// The six grades and the score bands they stand for.
QString gradeBands();

// The class filter's item for the children in the kindergarten (every class
// but 已毕业).
QString inKindergartenCaption();

// The question asked before a text a cell refused is thrown away.
QString discardQuestion(const QString &column, const QString &text);

} // namespace ui
