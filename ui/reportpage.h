#pragma once

#include "evaluation/cutoff.h"

#include "evaluation/report.h"
#include "store/promotion.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QComboBox;
class QTableWidget;

namespace store {
class Database;
class Session;
}

namespace ui {

class Dialogs;

// The open database of a session; throws where none could be opened.
store::Database &openDatabase(store::Session &session);

// The 体检统计 page: the health-check report of the children view (its
// class filter and order) at a cut-off date, on screen, as a workbook, a PDF
// or on paper, and the thresholds it uses, editable. Failures are emitted
// as failed for the window's error box.
class HealthReportPage : public QWidget
{
    Q_OBJECT

public:
    HealthReportPage(store::Session &session, Dialogs *dialogs, QWidget *parent = nullptr);

    // Called before a report is made: the window saves the row being edited;
    // false stops the report.
    void setBeforeReport(std::function<bool()> beforeReport) { m_beforeReport = std::move(beforeReport); }

    QLineEdit *cutoffEdit() const { return m_cutoff; }
    QPushButton *reportButton() const { return m_reportButton; }
    QLabel *summary() const { return m_summary; }
    QTableWidget *classTable() const { return m_classes; }
    QTableWidget *followUpTable() const { return m_followUps; }
    QTableWidget *growthTable() const { return m_growth; }
    QTableWidget *thresholdTable() const { return m_thresholds; }
    // 原班级, 人数, 新班级 (editable).
    QTableWidget *promotionTable() const { return m_promotion; }
    // The last report made, none before the first.
    const std::optional<evaluation::HealthReport> &report() const { return m_report; }
    const QList<evaluation::FollowUp> &followUps() const { return m_children; }
    // Where the last report's date is not the one the children were graded
    // with, a line that says so; else empty.
    const QString &dateNote() const { return m_dateNote; }
    // The cut-off of the box (today where it is empty); throws when it does not read.
    evaluation::Cutoff checkedCutoff() { return cutoff(); }

public slots:
    void makeReport();
    void saveWorkbook();
    void savePdf();
    void print();
    // The database's thresholds into the table (when the database opens).
    void loadThresholds();
    // The date the report was last made for, or the children were last
    // graded with, into the box (when the database opens, after a run).
    void loadCutoff();
    void saveThresholds();
    // What 消瘦, 超重 and 肥胖 are judged by, as chosen, where it changed.
    void saveWastingIndex(store::Database &db);
    void restoreDefaultThresholds();
    void addThreshold();
    void removeThreshold();
    // Keeps the check-up of the children shown, dated at the cut-off (asks
    // before replacing records of that date).
    void archiveCheckup();
    // Moves every child up a class by the mapping shown, after offering to
    // keep the check-up first and showing the plan.
    void promoteClasses();
    // Takes back the last promotion, after a question (Cancel by default).
    void undoPromotion();

signals:
    void failed(const QString &message);
    // A double-click on a child of the follow-up list: its growth chart.
    void chartRequested(qint64 childId);
    // A report was made and shown.
    void reportShown();
    // The report in a window of its own.
    void windowRequested();
    // What 消瘦, 超重 and 肥胖 are judged by was changed.
    void wastingIndexChanged();
    // A check-up was kept: a new round begins.
    void archived();

private:
    void guarded(const std::function<void()> &command);
    // Makes the report; throws on failure, false when stopped.
    bool generate();
    // The report, made first where there is none yet; false when stopped.
    bool ensureReport();
    // The thresholds as the table shows them; throws on a cell that does not read.
    QList<store::Threshold> tableThresholds() const;
    void showThresholds(const QList<store::Threshold> &thresholds);
    void showReport();
    using ReportWriter = std::function<void(const evaluation::HealthReport &, const QList<evaluation::FollowUp> &, const QString &)>;
    // Asks where and writes the report there with write.
    void saveReport(const QString &suffix, const QString &filter, const ReportWriter &write);
    QWidget *buildPromotionTab();
    // The mapping shown (the default before any) with the children of each class now.
    void countPromotion();
    void showPromotion(const QList<store::ClassMove> &plan);
    // The mapping as the promotion table shows it.
    QList<store::ClassMove> shownPromotion() const;
    // The cut-off of the box, today where it is empty; throws when it does not read.
    // The date in the box, today where it is blank.
    evaluation::Cutoff cutoff();

    store::Session &m_session;
    Dialogs *m_dialogs;
    std::function<bool()> m_beforeReport;
    QLineEdit *m_cutoff = nullptr;
    QLineEdit *m_since = nullptr; // the round's first day
    QPushButton *m_reportButton = nullptr;
    QLabel *m_summary = nullptr;
    QTableWidget *m_classes = nullptr;
    QTableWidget *m_followUps = nullptr;
    QTableWidget *m_growth = nullptr;
    QTableWidget *m_thresholds = nullptr;
    QComboBox *m_wastingIndex = nullptr; // what 消瘦, 超重 and 肥胖 are judged by
    QTableWidget *m_promotion = nullptr;
    QTabWidget *m_tabs = nullptr;
    std::optional<evaluation::HealthReport> m_report;
    QList<evaluation::FollowUp> m_children;
    QString m_dateNote;
};

} // namespace ui
