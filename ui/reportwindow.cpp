#include "reportwindow.h"

#include "evaluation/checkuptasks.h"

#include "childchecksmodel.h"
#include "dialogs.h"
#include "frozentable.h"
#include "reportpage.h"
#include "output/notice.h"
#include "output/report.h"
#include "store/base/error.h"
#include "store/findingwords.h"
#include "store/meta.h"
#include "store/records/session.h"

#include <QDir>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

const QString kGeometryKey = QStringLiteral("reportWindow/geometry");

// Rows of cells into a view, every text whole in its tooltip: a new model,
// filled before the view sees it (a view following a district's children
// in one by one would take minutes); the old one goes.
void fillModel(QStandardItemModel *&model, FrozenColumnsView *view, const QStringList &titles, const QList<output::CellRow> &rows)
{
    QStandardItemModel *old = model;
    model = new QStandardItemModel(old->parent());
    model->setHorizontalHeaderLabels(titles);
    model->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const output::Cell &cell = rows.at(r).at(c);
            auto *item = new QStandardItem(cell.text());
            item->setEditable(false);
            if (cell.isNumber())
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            else if (!cell.text().isEmpty())
                item->setToolTip(cell.text());
            model->setItem(r, c, item);
        }
    }
    view->setModel(model);
    old->deleteLater();
}

// The hearing screening is chosen, not typed: 通过, 未通过, or nothing.
class HearingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *choice = new QComboBox(parent);
        choice->setObjectName(QStringLiteral("HearingChoice"));
        choice->addItems({QString(), store::kHearingPassed, store::kHearingFailed});
        return choice;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *choice = static_cast<QComboBox *>(editor);
        choice->setCurrentIndex(std::max(0, choice->findText(index.data(Qt::EditRole).toString())));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        model->setData(index, static_cast<QComboBox *>(editor)->currentText());
    }
};

QPushButton *button(QBoxLayout *layout, const QString &caption, const QString &name, const std::function<void()> &action,
                    QObject *context)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    QObject::connect(b, &QPushButton::clicked, context, action);
    layout->addWidget(b);
    return b;
}

} // namespace

ReportWindow::ReportWindow(store::Session &session, HealthReportPage *page, Dialogs *dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_session(session), m_page(page), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ReportWindow"));
    setWindowTitle(QStringLiteral("体检统计"));
    resize(1100, 700);
    restoreGeometry(userSettings().value(kGeometryKey).toByteArray());

    auto *layout = new QVBoxLayout(this);
    m_heading = new QLabel(QStringLiteral("在“体检统计”页按“生成统计”后，统计显示在这里。"));
    m_heading->setObjectName(QStringLiteral("ReportWindowHeading"));
    m_heading->setWordWrap(true);
    m_heading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_heading);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("ReportWindowTabs"));
    m_classModel = new QStandardItemModel(this);
    m_classes = new FrozenColumnsView(1);
    m_classes->setObjectName(QStringLiteral("ReportWindowClasses"));
    m_classes->setModel(m_classModel);
    m_followUpModel = new QStandardItemModel(this);
    m_followUps = new FrozenColumnsView(3);
    m_followUps->setObjectName(QStringLiteral("ReportWindowFollowUps"));
    m_followUps->setModel(m_followUpModel);
    m_followUps->setToolTip(QStringLiteral("双击一名儿童看他的生长曲线"));
    connect(m_followUps, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        const int idColumn = m_page->report() && m_page->report()->byKindergarten() ? 1 : 0;
        emit m_page->chartRequested(m_followUpModel->index(index.row(), idColumn).data().toLongLong());
    });
    m_checksModel = new ChildChecksModel(session, this);
    connect(m_checksModel, &ChildChecksModel::failed, this, &ReportWindow::showError);
    m_checks = new FrozenColumnsView(3);
    m_checks->setObjectName(QStringLiteral("ReportWindowChecks"));
    m_checks->setModel(m_checksModel);
    m_checks->setItemDelegateForColumn(ChildChecksModel::Hearing, new HearingDelegate(m_checks));
    auto *checksPage = new QWidget;
    auto *checksLayout = new QVBoxLayout(checksPage);
    checksLayout->addWidget(new QLabel(QStringLiteral("龋齿数：0～20 的整数，没查的空着；听力筛查：选通过或未通过。填好即保存，"
                                                      "再按“生成统计”计入统计。")));
    checksLayout->addWidget(m_checks);
    m_tabs->addTab(m_classes, QStringLiteral("各班统计"));
    m_tabs->addTab(m_followUps, QStringLiteral("需随访儿童"));
    m_tabs->addTab(checksPage, QStringLiteral("龋齿与听力"));
    m_tabs->addTab(buildDetailsTab(), QStringLiteral("报表信息与告知书用语"));
    layout->addWidget(m_tabs);

    auto *commands = new QHBoxLayout;
    button(commands, QStringLiteral("全部儿童的告知书…"), QStringLiteral("NoticesAll"), [this] { writeAllNotices(); }, this);
    button(commands, QStringLiteral("需随访儿童的告知书…"), QStringLiteral("NoticesFollowUp"), [this] { writeFollowUpNotices(); }, this);
    button(commands, QStringLiteral("所选儿童的告知书…"), QStringLiteral("NoticesSelected"), [this] { writeSelectedNotice(); }, this);
    commands->addStretch();
    button(commands, QStringLiteral("关闭"), QStringLiteral("ReportWindowClose"), [this] { close(); }, this);
    layout->addLayout(commands);
}

QWidget *ReportWindow::buildDetailsTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    auto *form = new QFormLayout;
    m_kindergarten = new QLineEdit;
    m_kindergarten->setObjectName(QStringLiteral("HeadingKindergarten"));
    m_examinedBy = new QLineEdit;
    m_examinedBy->setObjectName(QStringLiteral("HeadingExaminedBy"));
    m_filledBy = new QLineEdit;
    m_filledBy->setObjectName(QStringLiteral("HeadingFilledBy"));
    form->addRow(QStringLiteral("幼儿园名称："), m_kindergarten);
    form->addRow(QStringLiteral("体检单位（医生）："), m_examinedBy);
    form->addRow(QStringLiteral("填表人："), m_filledBy);
    layout->addLayout(form);
    auto *headingCommands = new QHBoxLayout;
    headingCommands->addStretch();
    button(headingCommands, QStringLiteral("保存报表信息"), QStringLiteral("HeadingSave"), [this] { saveHeading(); }, this);
    layout->addLayout(headingCommands);

    layout->addWidget(new QLabel(QStringLiteral("告知书用语：每项结果对家长说的话和建议（“复查”一行是需随访儿童的复查提示，"
                                                "“未见异常”一行给没有异常的儿童）。")));
    m_words = new QTableWidget(0, 3);
    m_words->setObjectName(QStringLiteral("NoticeWords"));
    m_words->setHorizontalHeaderLabels({QStringLiteral("结果"), QStringLiteral("含义"), QStringLiteral("建议")});
    m_words->verticalHeader()->setVisible(false);
    m_words->horizontalHeaderItem(1)->setToolTip(
        QStringLiteral("含义中的 %1 印成两次体检实际相隔的时间（如“3 个月”）").arg(store::kIntervalMark));
    m_words->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_words->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    layout->addWidget(m_words);
    auto *wordCommands = new QHBoxLayout;
    button(wordCommands, QStringLiteral("恢复默认"), QStringLiteral("NoticeWordsDefaults"), [this] { restoreDefaultWords(); }, this);
    wordCommands->addStretch();
    button(wordCommands, QStringLiteral("保存告知书用语"), QStringLiteral("NoticeWordsSave"), [this] { saveWords(); }, this);
    layout->addLayout(wordCommands);
    return tab;
}

void ReportWindow::guarded(const std::function<void()> &command)
{
    runGuarded(command, [this](const QString &message) { showError(message); });
}

void ReportWindow::showError(const QString &message)
{
    // Over this window, where the user is working.
    m_dialogs->error(this, message);
}

namespace {

void showWords(QTableWidget *table, const QList<store::FindingWords> &words)
{
    table->setRowCount(0);
    table->setRowCount(int(words.size()));
    for (int r = 0; r < words.size(); ++r) {
        auto *finding = new QTableWidgetItem(words.at(r).finding);
        finding->setFlags(finding->flags() & ~Qt::ItemIsEditable);
        table->setItem(r, 0, finding);
        table->setItem(r, 1, new QTableWidgetItem(words.at(r).meaning));
        table->setItem(r, 2, new QTableWidgetItem(words.at(r).advice));
    }
}

} // namespace

void ReportWindow::load()
{
    guarded([this] {
        if (!m_session.database())
            return;
        store::Database &db = *m_session.database();
        const store::ReportHeading heading = store::readReportHeading(db);
        m_kindergarten->setText(heading.kindergarten);
        m_examinedBy->setText(heading.examinedBy);
        m_filledBy->setText(heading.filledBy);
        showWords(m_words, store::readFindingWords(db));
        // A district's checks are read when the window is looked at, not at every start.
        if (isVisible())
            loadChecks();
    });
}

void ReportWindow::saveHeading()
{
    guarded([this] {
        store::saveReportHeading(openDatabase(m_session), {m_kindergarten->text(), m_examinedBy->text(), m_filledBy->text()});
    });
}

void ReportWindow::saveWords()
{
    guarded([this] {
        QList<store::FindingWords> words;
        for (int r = 0; r < m_words->rowCount(); ++r) {
            const auto text = [&](int c) { return m_words->item(r, c) ? m_words->item(r, c)->text() : QString(); };
            words << store::FindingWords{text(0), text(1), text(2)};
        }
        store::saveFindingWords(openDatabase(m_session), words);
    });
}

void ReportWindow::restoreDefaultWords()
{
    showWords(m_words, store::defaultFindingWords());
}

void ReportWindow::showReport()
{
    const auto &report = m_page->report();
    if (!report)
        return;
    fillModel(m_classModel, m_classes, output::classTableTitles(*report), output::countRows(*report, output::classTableRow));
    m_classes->fitColumns();
    QList<output::CellRow> childRows;
    childRows.reserve(m_page->followUps().size());
    for (const evaluation::FollowUp &child : m_page->followUps())
        childRows << output::followUpRow(child, report->byKindergarten());
    fillModel(m_followUpModel, m_followUps, output::followUpTitles(report->byKindergarten()), childRows);
    m_followUps->fitColumns();
    QString text = output::reportTitle(*report) + QLatin1Char('\n') + output::headingLine(*report, output::Names::Isolated);
    if (!m_page->dateNote().isEmpty())
        text += QLatin1Char('\n') + m_page->dateNote();
    m_heading->setText(text);
    if (isVisible())
        loadChecks();
}

void ReportWindow::loadChecks()
{
    m_checksModel->reload();
    m_checks->fitColumns();
}

void ReportWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadChecks();
}

void ReportWindow::writeAllNotices()
{
    writeNotices(Notices::All);
}

void ReportWindow::writeFollowUpNotices()
{
    writeNotices(Notices::FollowUps);
}

void ReportWindow::writeSelectedNotice()
{
    writeNotices(Notices::Selected);
}

qint64 ReportWindow::selectedChild() const
{
    // The child chosen in the follow-up list or in the teeth and hearing
    // table, whichever is shown.
    const QTableView *table = m_tabs->currentIndex() == 2 ? static_cast<QTableView *>(m_checks) : m_followUps;
    const QModelIndex current = table->currentIndex();
    if (m_tabs->currentIndex() == 0 || !current.isValid())
        throw store::Error(QStringLiteral("请先在“需随访儿童”或“龋齿与听力”中选中一名儿童"));
    return table->model()->index(current.row(), 0).data().toLongLong();
}

void ReportWindow::writeNotices(Notices which)
{
    guarded([&] {
        store::Database &db = openDatabase(m_session);
        const evaluation::Cutoff cutoff = m_page->checkedCutoff();
        const evaluation::Notices notices = evaluation::noticesFor(
            m_session, cutoff, which == Notices::FollowUps ? evaluation::Listed::ToFollowUp : evaluation::Listed::Everyone,
            which == Notices::Selected ? std::optional<qint64>(selectedChild()) : std::nullopt);
        const QString target = askSavePath(*m_dialogs, this, QStringLiteral("体检结果告知书-%1.pdf").arg(cutoff.text()), pdfFilter(), db.path());
        if (target.isEmpty())
            return;
        output::writeNoticesPdf(notices.children, {notices.heading, cutoff.text(), store::readFindingWords(db), notices.headingsByChild, store::readWastingIndex(db)}, target);
        m_heading->setText(QStringLiteral("已保存 %1 名儿童的告知书：%2").arg(notices.children.size()).arg(QDir::toNativeSeparators(target)));
    });
}

void ReportWindow::hideEvent(QHideEvent *event)
{
    userSettings().setValue(kGeometryKey, saveGeometry());
    QWidget::hideEvent(event);
}

} // namespace ui
