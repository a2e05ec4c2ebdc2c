// The 体检统计 page's check-up commands: keeping the check-up, the new school year.
#include "reportpage.h"

#include "evaluation/checkuptasks.h"

#include "dialogs.h"
#include "evaluation/archive.h"
#include "store/checkups.h"
#include "store/base/error.h"
#include "store/promotion.h"
#include "store/records/session.h"

#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

QWidget *HealthReportPage::buildPromotionTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->addWidget(new QLabel(QStringLiteral("每年九月全园升班：按下表把每个班的儿童移到新班级（可改“新班级”一栏；与原班级相同即不动）。"
                                                "未列出的班级不变。")));
    m_promotion = new QTableWidget(0, 3);
    m_promotion->setObjectName(QStringLiteral("PromotionTable"));
    m_promotion->setHorizontalHeaderLabels({QStringLiteral("原班级"), QStringLiteral("人数"), QStringLiteral("新班级")});
    m_promotion->verticalHeader()->setVisible(false);
    m_promotion->verticalHeader()->setDefaultSectionSize(20);
    m_promotion->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_promotion);
    auto *commands = new QHBoxLayout;
    commands->addStretch();
    auto *undo = new QPushButton(QStringLiteral("撤销上次升班"));
    undo->setObjectName(QStringLiteral("UndoPromotionButton"));
    connect(undo, &QPushButton::clicked, this, &HealthReportPage::undoPromotion);
    commands->addWidget(undo);
    auto *promote = new QPushButton(QStringLiteral("新学年升班"));
    promote->setObjectName(QStringLiteral("PromoteButton"));
    connect(promote, &QPushButton::clicked, this, &HealthReportPage::promoteClasses);
    commands->addWidget(promote);
    layout->addLayout(commands);
    return tab;
}

void HealthReportPage::showPromotion(const QList<store::ClassMove> &plan)
{
    m_promotion->setRowCount(0);
    m_promotion->setRowCount(int(plan.size()));
    for (int r = 0; r < plan.size(); ++r) {
        auto *from = new QTableWidgetItem(plan.at(r).from);
        auto *count = new QTableWidgetItem(QString::number(plan.at(r).children));
        from->setFlags(from->flags() & ~Qt::ItemIsEditable);
        count->setFlags(count->flags() & ~Qt::ItemIsEditable);
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_promotion->setItem(r, 0, from);
        m_promotion->setItem(r, 1, count);
        m_promotion->setItem(r, 2, new QTableWidgetItem(plan.at(r).to));
    }
}

void HealthReportPage::countPromotion()
{
    const QList<store::ClassMove> mapping = m_promotion->rowCount() > 0 ? shownPromotion() : store::defaultPromotion();
    showPromotion(store::promotionPlan(openDatabase(m_session), mapping));
}

QList<store::ClassMove> HealthReportPage::shownPromotion() const
{
    QList<store::ClassMove> mapping;
    for (int r = 0; r < m_promotion->rowCount(); ++r) {
        const QTableWidgetItem *to = m_promotion->item(r, 2);
        mapping << store::ClassMove{m_promotion->item(r, 0)->text(), to ? to->text().trimmed() : QString(), 0};
    }
    return mapping;
}

void HealthReportPage::archiveCheckup()
{
    guarded([this] {
        store::Database &db = openDatabase(m_session);
        if (m_beforeReport && !m_beforeReport())
            return;
        const evaluation::Cutoff cutoff = this->cutoff();
        const QString date = cutoff.checkupDate();
        if (const int kept = store::checkupsOn(db, date); kept > 0
            && !m_dialogs->confirm(this, QStringLiteral("已有 %1 名儿童 %2 的体检存档。\n用现在的数据替换所显示儿童这一天的存档吗？").arg(kept).arg(date)))
            return;
        m_summary->setText(evaluation::archivedText(evaluation::archiveChildren(m_session, cutoff)));
        emit archived();
    });
}

void HealthReportPage::promoteClasses()
{
    guarded([this] {
        store::Database &db = openDatabase(m_session);
        if (m_beforeReport && !m_beforeReport())
            return;
        const QList<store::ClassMove> mapping = shownPromotion();
        const store::PromotionPreview preview = store::previewPromotion(db, mapping);
        if (preview.notArchived > 0
            && m_dialogs->confirm(this, QStringLiteral("有 %1 名儿童的本次体检尚未存档，升班后班级就变了。\n"
                                                       "先按截止日期 %2 存档所显示儿童的体检吗？（选“取消”不存档，接着升班）")
                                            .arg(preview.notArchived)
                                            .arg(cutoff().text()))) {
            archiveCheckup();
        }
        QStringList lines;
        for (const store::ClassMove &m : preview.plan) {
            if (m.from != m.to && m.children > 0)
                lines << QStringLiteral("%1 的 %2 名儿童 → %3").arg(m.from).arg(m.children).arg(m.to);
        }
        if (lines.isEmpty())
            throw store::Error(QStringLiteral("没有要升班的儿童"));
        for (const store::ClassMove &m : preview.staying)
            lines << QStringLiteral("“%1”的 %2 名儿童留在原班（对照中没有这个班级）").arg(m.from).arg(m.children);
        // A second promotion in a school year is almost always a slip: said so, and Cancel by default.
        const QString &done = preview.doneThisYear;
        const QString again = done.isEmpty() ? QString() : QStringLiteral("注意：%1，一学年通常只升一次班。\n").arg(done);
        if (!m_dialogs->confirm(this, QStringLiteral("%1按以下对照升班：\n%2\n确定吗？").arg(again, lines.join(QLatin1Char('\n'))), !done.isEmpty()))
            return;
        const int moved = store::promote(db, mapping, done.isEmpty() ? store::Repeat::Refuse : store::Repeat::Allow);
        m_session.children().refresh();
        countPromotion();
        m_summary->setText(QStringLiteral("已升班 %1 名儿童。").arg(moved));
    });
}

void HealthReportPage::undoPromotion()
{
    guarded([this] {
        store::Database &db = openDatabase(m_session);
        if (m_beforeReport && !m_beforeReport())
            return;
        const QDate last = store::lastPromotion(db);
        if (!last.isValid())
            throw store::Error(QStringLiteral("没有可以撤销的升班"));
        if (!m_dialogs->confirm(this, QStringLiteral("撤销 %1 的升班，让这次升班的每名儿童回到原来的班级吗？").arg(last.toString(Qt::ISODate)), true))
            return;
        const int back = store::undoPromotion(db);
        m_session.children().refresh();
        countPromotion();
        m_summary->setText(QStringLiteral("已撤销 %1 的升班：%2 名儿童回到原班。").arg(last.toString(Qt::ISODate)).arg(back));
    });
}

} // namespace ui
