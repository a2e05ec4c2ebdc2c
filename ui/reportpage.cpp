#include "reportpage.h"

#include <QDir>

#include "dialogs.h"
#include "progress.h"
#include "evaluation/checkuptasks.h"
#include "evaluation/districtreport.h"
#include "output/report.h"
#include "store/base/error.h"
#include "store/base/files.h"
#include "store/district.h"
#include "store/meta.h"
#include "store/base/schema.h"
#include "store/promotion.h"
#include "store/records/session.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace ui {

namespace {

namespace s = store::schema;

QTableWidget *makeTable(const QStringList &titles, const QString &objectName, bool editable)
{
    auto *table = new QTableWidget(0, int(titles.size()));
    table->setObjectName(objectName);
    table->setHorizontalHeaderLabels(titles);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setDefaultSectionSize(48);
    if (!editable)
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

// A box for a day, after its label in line.
QLineEdit *addDayBox(QHBoxLayout *line, const QString &label, const QString &objectName, const QString &placeholder)
{
    line->addWidget(new QLabel(label));
    auto *box = new QLineEdit;
    box->setObjectName(objectName);
    box->setFixedWidth(100);
    box->setPlaceholderText(placeholder);
    line->addWidget(box);
    return box;
}

void fill(QTableWidget *table, const QList<output::CellRow> &rows)
{
    table->setRowCount(0);
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const output::Cell &cell = rows.at(r).at(c);
            auto *item = new QTableWidgetItem(cell.text());
            if (cell.isNumber())
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            else if (!cell.text().isEmpty())
                item->setToolTip(cell.text()); // whole, where the column is narrower

            table->setItem(r, c, item);
        }
    }
    // Fitting the columns reads every row: only for lists a screen can show.
    if (rows.size() <= 2000)
        table->resizeColumnsToContents();
}

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text().trimmed() : QString();
}

QPushButton *addButton(QBoxLayout *layout, const QString &caption, const QString &name, HealthReportPage *page,
                       void (HealthReportPage::*slot)())
{
    auto *button = new QPushButton(caption);
    button->setObjectName(name);
    QObject::connect(button, &QPushButton::clicked, page, slot);
    layout->addWidget(button);
    return button;
}

} // namespace

store::Database &openDatabase(store::Session &session)
{
    if (!session.database())
        throw store::Error(QStringLiteral("没有打开数据库"));
    return *session.database();
}

HealthReportPage::HealthReportPage(store::Session &session, Dialogs *dialogs, QWidget *parent)
    : QWidget(parent), m_session(session), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("TabSheetReport"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto *commands = new QHBoxLayout;
    m_cutoff = addDayBox(commands, QStringLiteral("截止日期："), QStringLiteral("ReportCutoff"), QStringLiteral("空则为今天"));
    // Enter makes the statistics, as Enter in the first page's box grades.
    connect(m_cutoff, &QLineEdit::returnPressed, this, &HealthReportPage::makeReport);
    m_reportButton = addButton(commands, QStringLiteral("生成统计"), QStringLiteral("ReportButton"), this, &HealthReportPage::makeReport);
    addButton(commands, QStringLiteral("存档本次体检"), QStringLiteral("ArchiveButton"), this, &HealthReportPage::archiveCheckup);
    commands->addStretch();
    addButton(commands, QStringLiteral("保存工作簿…"), QStringLiteral("ReportWorkbookButton"), this, &HealthReportPage::saveWorkbook);
    addButton(commands, QStringLiteral("保存 PDF…"), QStringLiteral("ReportPdfButton"), this, &HealthReportPage::savePdf);
    addButton(commands, QStringLiteral("打印…"), QStringLiteral("ReportPrintButton"), this, &HealthReportPage::print);
    auto *windowButton = new QPushButton(QStringLiteral("大窗口…"));
    windowButton->setObjectName(QStringLiteral("ReportWindowButton"));
    windowButton->setToolTip(QStringLiteral("在可放大的窗口中查看统计、填写龋齿和听力、输出告知书（Ctrl+R）"));
    connect(windowButton, &QPushButton::clicked, this, &HealthReportPage::windowRequested);
    commands->addWidget(windowButton);
    layout->addLayout(commands);

    // The round: since the last check-up kept, or since a day typed here.
    auto *roundLine = new QHBoxLayout;
    m_since = addDayBox(roundLine, QStringLiteral("本轮起始："), QStringLiteral("ReportSince"), QStringLiteral("上次存档后"));
    m_since->setToolTip(QStringLiteral("这一轮体检从哪天算起：在这天之前测的值不算本轮的（列为未检）；空则从上次存档的第二天算起"));
    connect(m_since, &QLineEdit::returnPressed, this, &HealthReportPage::makeReport);
    m_summary = new QLabel(QStringLiteral("按“生成统计”统计数据录入页所显示的儿童（随其班级筛选）。"));
    m_summary->setObjectName(QStringLiteral("ReportSummary"));
    roundLine->addWidget(m_summary, 1);
    layout->addLayout(roundLine);

    auto *tabs = m_tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("ReportTabs"));
    m_classes = makeTable(output::classTableTitles(), QStringLiteral("ReportClasses"), false);
    m_followUps = makeTable(output::followUpTitles(), QStringLiteral("ReportFollowUps"), false);
    m_followUps->horizontalHeader()->setStretchLastSection(true);
    m_followUps->setToolTip(QStringLiteral("双击一名儿童看他的生长曲线"));
    connect(m_followUps, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const int idColumn = m_report && m_report->byKindergarten() ? 1 : 0;
        if (const QTableWidgetItem *id = m_followUps->item(row, idColumn))
            emit chartRequested(id->text().toLongLong());
    });
    m_growth = makeTable(output::growthTitles(), QStringLiteral("ReportGrowth"), false);
    m_growth->setToolTip(output::growthNote());
    tabs->addTab(m_classes, QStringLiteral("各班统计"));
    tabs->addTab(m_followUps, QStringLiteral("需随访儿童"));
    tabs->addTab(m_growth, QStringLiteral("生长情况"));

    auto *thresholdPage = new QWidget;
    auto *thresholdLayout = new QVBoxLayout(thresholdPage);
    m_thresholds = makeTable({QStringLiteral("项目"), QStringLiteral("起始月龄"), QStringLiteral("结束月龄"), QStringLiteral("界值"),
                              QStringLiteral("依据")},
                             QStringLiteral("ReportThresholds"), true);
    m_thresholds->setColumnWidth(0, 130); // 血色素（中度贫血）
    m_thresholds->setColumnWidth(1, 60);
    m_thresholds->setColumnWidth(2, 60);
    m_thresholds->horizontalHeader()->setStretchLastSection(true);
    auto *measures = new QLabel(QStringLiteral("项目：血色素（g/L，低于界值为贫血）、血色素（中度贫血）、血色素（重度贫血）（低于界值为中度、重度，"
                                               "其上为轻度）、视力（五分记录，任一眼低于界值为视力低常）、"
                                               "两眼视力相差（行，达到界值为视力低常）、体重误差（kg，比上次减少不超过界值不算体重下降）；"
                                               "月龄含两端。"));
    measures->setWordWrap(true);
    thresholdLayout->addWidget(measures);
    thresholdLayout->addWidget(m_thresholds);
    auto *indexLine = new QHBoxLayout;
    indexLine->addWidget(new QLabel(QStringLiteral("消瘦、超重、肥胖按：")));
    m_wastingIndex = new QComboBox;
    m_wastingIndex->setObjectName(QStringLiteral("WastingIndex"));
    for (const store::WastingIndex index : {store::WastingIndex::BmiForAge, store::WastingIndex::WeightForHeight})
        m_wastingIndex->addItem(store::wastingIndexName(index), int(index));
    m_wastingIndex->setToolTip(QStringLiteral("身高别体重：2 岁以下按身长别体重；印在每份报表和告知书上。区域数据库由所有者为全区设定。"));
    indexLine->addWidget(m_wastingIndex);
    indexLine->addStretch();
    thresholdLayout->addLayout(indexLine);
    auto *thresholdCommands = new QHBoxLayout;
    addButton(thresholdCommands, QStringLiteral("添加一行"), QStringLiteral("ThresholdAdd"), this, &HealthReportPage::addThreshold);
    addButton(thresholdCommands, QStringLiteral("删除所选行"), QStringLiteral("ThresholdRemove"), this, &HealthReportPage::removeThreshold);
    addButton(thresholdCommands, QStringLiteral("恢复默认"), QStringLiteral("ThresholdDefaults"), this,
              &HealthReportPage::restoreDefaultThresholds);
    thresholdCommands->addStretch();
    addButton(thresholdCommands, QStringLiteral("保存判定标准"), QStringLiteral("ThresholdSave"), this, &HealthReportPage::saveThresholds);
    thresholdLayout->addLayout(thresholdCommands);
    tabs->addTab(thresholdPage, QStringLiteral("判定标准"));
    QWidget *promotion = buildPromotionTab();
    tabs->addTab(promotion, QStringLiteral("新学年升班"));
    // The children of each class are counted when the tab is looked at, not at every start.
    connect(tabs, &QTabWidget::currentChanged, this, [this, tabs, promotion](int index) {
        if (tabs->widget(index) == promotion)
            guarded([this] { countPromotion(); });
    });
    layout->addWidget(tabs);
}

void HealthReportPage::guarded(const std::function<void()> &command)
{
    runGuarded(command, [this](const QString &message) { emit failed(message); });
}

void HealthReportPage::loadThresholds()
{
    guarded([this] {
        if (m_session.database()) {
            showThresholds(store::readThresholds(*m_session.database()));
            m_wastingIndex->setCurrentIndex(m_wastingIndex->findData(int(store::readWastingIndex(*m_session.database()))));
        }
    });
}

void HealthReportPage::loadCutoff()
{
    guarded([this] {
        if (m_session.database())
            m_cutoff->setText(store::metaValue(*m_session.database(), store::metakey::kReportCutoff));
    });
}

void HealthReportPage::showThresholds(const QList<store::Threshold> &thresholds)
{
    m_thresholds->setRowCount(0);
    m_thresholds->setRowCount(int(thresholds.size()));
    for (int r = 0; r < thresholds.size(); ++r) {
        const store::Threshold &t = thresholds.at(r);
        const QStringList texts{store::thresholdMeasureName(t.measure), QString::number(t.fromMonth), QString::number(t.toMonth),
                                QString::number(t.value), t.source};
        for (int c = 0; c < texts.size(); ++c)
            m_thresholds->setItem(r, c, new QTableWidgetItem(texts.at(c)));
    }
}

QList<store::Threshold> HealthReportPage::tableThresholds() const
{
    QList<store::Threshold> thresholds;
    for (int r = 0; r < m_thresholds->rowCount(); ++r) {
        const QString row = QStringLiteral("判定标准第 %1 行").arg(r + 1);
        const QString name = cellText(m_thresholds, r, 0);
        const QStringList &measures = store::thresholdMeasures();
        const auto measure = std::find_if(measures.begin(), measures.end(), [&](const QString &m) { return store::thresholdMeasureName(m) == name; });
        if (measure == measures.end()) {
            QStringList names;
            for (const QString &m : measures)
                names << store::thresholdMeasureName(m);
            throw store::Error(QStringLiteral("%1：项目“%2”应为%3").arg(row, name, names.join(QStringLiteral("、"))));
        }
        bool fromOk = false, toOk = false, valueOk = false;
        store::Threshold t{*measure, cellText(m_thresholds, r, 1).toInt(&fromOk), cellText(m_thresholds, r, 2).toInt(&toOk),
                           QLocale::c().toDouble(cellText(m_thresholds, r, 3), &valueOk), cellText(m_thresholds, r, 4)};
        if (!fromOk || !toOk)
            throw store::Error(QStringLiteral("%1：月龄应为整数").arg(row));
        if (!valueOk)
            throw store::Error(QStringLiteral("%1：界值“%2”不是数字").arg(row, cellText(m_thresholds, r, 3)));
        thresholds << t;
    }
    try {
        store::checkThresholds(thresholds);
    } catch (const store::Error &e) {
        throw store::Error(QStringLiteral("判定标准") + e.message());
    }
    return thresholds;
}

void HealthReportPage::saveThresholds()
{
    guarded([this] {
        store::Database &db = openDatabase(m_session);
        store::saveThresholds(db, tableThresholds());
        saveWastingIndex(db);
    });
}

void HealthReportPage::saveWastingIndex(store::Database &db)
{
    // Only a change is written: a district's kindergarten reads the district's.
    const auto chosen = store::WastingIndex(m_wastingIndex->currentData().toInt());
    if (chosen != store::readWastingIndex(db)) {
        store::saveWastingIndex(db, chosen);
        emit wastingIndexChanged();
    }
}

void HealthReportPage::restoreDefaultThresholds()
{
    showThresholds(store::defaultThresholds());
}

void HealthReportPage::addThreshold()
{
    const int row = m_thresholds->rowCount();
    m_thresholds->insertRow(row);
    m_thresholds->setCurrentCell(row, 0);
}

void HealthReportPage::removeThreshold()
{
    if (m_thresholds->currentRow() >= 0)
        m_thresholds->removeRow(m_thresholds->currentRow());
}

void HealthReportPage::makeReport()
{
    guarded([this] { generate(); });
}

bool HealthReportPage::generate()
{
    store::Database &db = openDatabase(m_session);
    if (m_beforeReport && !m_beforeReport())
        return false;
    const evaluation::Cutoff cutoff = this->cutoff(); // a wrong date fails before anything changes
    // The report uses the thresholds shown: changed ones are kept first.
    const QList<store::Threshold> shown = tableThresholds();
    if (shown != store::readThresholds(db))
        store::saveThresholds(db, shown);
    saveWastingIndex(db);
    DelayedProgress progress(this, QStringLiteral("正在统计……"), false);
    QList<evaluation::FollowUp> children;
    const auto collect = [&](const evaluation::FollowUp &child) { children << child; };
    // A district's office gets a row per kindergarten.
    const bool district = store::seesWholeDistrict(db);
    m_report = district ? evaluation::reportByKindergarten(db.path(), cutoff, collect)
                        : evaluation::reportChildren(m_session, cutoff, collect, [&](int done, int total) { progress(done, total); });
    m_children = std::move(children);
    // The box keeps its date for the next start; a file only read keeps
    // nothing, nor does a district's office.
    if (!db.isReadOnly() && !district)
        store::setMetaValue(db, store::metakey::kReportCutoff, cutoff.text());
    const QString graded = store::metaValue(db, store::metakey::kGradingCutoff);
    m_dateNote.clear();
    if (!graded.isEmpty() && evaluation::Cutoff(graded).checkupDate() != cutoff.checkupDate())
        m_dateNote = QStringLiteral("注意：统计的截止日期 %1 与儿童评价（自动评价）所用的截止日期 %2 不同。").arg(cutoff.text(), graded);
    showReport();
    emit reportShown();
    return true;
}

void HealthReportPage::showReport()
{
    const bool byKindergarten = m_report->byKindergarten();
    m_classes->setHorizontalHeaderLabels(output::classTableTitles(*m_report));
    fill(m_classes, output::countRows(*m_report, output::classTableRow));
    m_growth->setHorizontalHeaderLabels(output::growthTitles(*m_report));
    fill(m_growth, output::countRows(*m_report, output::growthRow));
    m_tabs->setTabText(m_tabs->indexOf(m_classes), byKindergarten ? QStringLiteral("各园统计") : QStringLiteral("各班统计"));
    QList<output::CellRow> childRows;
    childRows.reserve(m_children.size());
    for (const evaluation::FollowUp &child : m_children)
        childRows << output::followUpRow(child, byKindergarten);
    m_followUps->setColumnCount(int(output::followUpTitles(byKindergarten).size()));
    m_followUps->setHorizontalHeaderLabels(output::followUpTitles(byKindergarten));
    fill(m_followUps, childRows);
    const evaluation::ClassCounts &total = m_report->total;
    m_summary->setText(QStringLiteral("截止 %1：在册 %2 名，体检 %3 名，需随访 %4 名。%5")
                           .arg(m_report->cutoff)
                           .arg(total.enrolled)
                           .arg(total.examined)
                           .arg(m_children.size())
                           .arg(m_dateNote));
    m_summary->setToolTip(m_summary->text());
}

evaluation::Cutoff HealthReportPage::cutoff()
{
    evaluation::Cutoff cutoff = evaluation::Cutoff::typedOrToday(m_cutoff->text().trimmed().isEmpty() ? QString() : m_cutoff->text());
    cutoff.setRoundStart(m_since->text());
    if (cutoff.wasEmpty())
        m_cutoff->setText(cutoff.text());
    return cutoff;
}

bool HealthReportPage::ensureReport()
{
    return m_report || generate();
}

void HealthReportPage::saveReport(const QString &suffix, const QString &filter, const ReportWriter &write)
{
    guarded([&] {
        if (!ensureReport())
            return;
        const QString target = askSavePath(*m_dialogs, this, QStringLiteral("体检统计-%1.%2").arg(m_report->cutoff, suffix), filter,
                                           openDatabase(m_session).path());
        if (target.isEmpty())
            return;
        write(*m_report, m_children, target);
        m_summary->setText(QStringLiteral("已保存：%1").arg(QDir::toNativeSeparators(target)));
    });
}

void HealthReportPage::saveWorkbook()
{
    saveReport(QStringLiteral("xlsx"), workbookFilter(), output::writeReportWorkbook);
}

void HealthReportPage::savePdf()
{
    saveReport(QStringLiteral("pdf"), pdfFilter(), output::writeReportPdf);
}

void HealthReportPage::print()
{
    guarded([this] {
        if (!ensureReport())
            return;
        QTextDocument document;
        output::fillReportDocument(document, *m_report, m_children);
        if (m_dialogs->print(this, [&](QPagedPaintDevice &device) { document.print(&device); }))
            m_summary->setText(QStringLiteral("已送去打印：截止日期 %1 的体检统计").arg(m_report->cutoff));
    });
}

} // namespace ui
