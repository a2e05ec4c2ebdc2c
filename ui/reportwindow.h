#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QStandardItemModel;
class QTabWidget;
class QTableWidget;

namespace store {
class Session;
}

namespace ui {

class ChildChecksModel;
class Dialogs;
class FrozenColumnsView;
class HealthReportPage;

// The health-check report in a window of its own, as large as the user
// likes (its size is kept for the next time): the class table and the
// follow-up list with 班级 and 姓名 standing still when scrolled across,
// every cell whole or whole in its tooltip; the children's teeth and
// hearing to type; who the report is from; the notice's words; the notices.
// Failures are shown in the error box over this window.
class ReportWindow : public QWidget
{
    Q_OBJECT

public:
    ReportWindow(store::Session &session, HealthReportPage *page, Dialogs *dialogs, QWidget *parent = nullptr);

    FrozenColumnsView *classTable() const { return m_classes; }
    FrozenColumnsView *followUpTable() const { return m_followUps; }
    FrozenColumnsView *checksTable() const { return m_checks; }
    QLabel *heading() const { return m_heading; }
    QLineEdit *kindergartenEdit() const { return m_kindergarten; }
    QTableWidget *wordsTable() const { return m_words; }

public slots:
    // The page's last report into the tables (none yet: empty tables).
    void showReport();
    // The database's heading, words and children's checks (when it opens).
    void load();
    void saveHeading();
    void saveWords();
    void restoreDefaultWords();
    // Notices for every child of the view, or for the follow-up list.
    void writeAllNotices();
    void writeFollowUpNotices();
    // The notice of the child chosen in the follow-up list or the checks table.
    void writeSelectedNotice();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void guarded(const std::function<void()> &command);
    void showError(const QString &message);
    // The children's teeth and hearing, read again.
    void loadChecks();
    enum class Notices { All, FollowUps, Selected };
    void writeNotices(Notices which);
    // The 编号 of the child chosen in the table shown; throws where none is.
    qint64 selectedChild() const;
    QWidget *buildDetailsTab();

    store::Session &m_session;
    HealthReportPage *m_page;
    Dialogs *m_dialogs;
    QLabel *m_heading = nullptr;
    QTabWidget *m_tabs = nullptr;
    FrozenColumnsView *m_classes = nullptr;
    FrozenColumnsView *m_followUps = nullptr;
    FrozenColumnsView *m_checks = nullptr;
    QStandardItemModel *m_classModel = nullptr;
    QStandardItemModel *m_followUpModel = nullptr;
    ChildChecksModel *m_checksModel = nullptr;
    QLineEdit *m_kindergarten = nullptr;
    QLineEdit *m_examinedBy = nullptr;
    QLineEdit *m_filledBy = nullptr;
    QTableWidget *m_words = nullptr;
};

} // namespace ui
