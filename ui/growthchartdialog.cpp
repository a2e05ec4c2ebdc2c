/*
 * Shows a child's growth chart above a table of its kept check-ups, with buttons to delete one,
 * print, save or close. load fills both parts from the database, at construction and again after a
 * deletion. The button actions run through runGuarded, which hands a failure's message to the
 * error box. Printing paints the scene on show, while saving goes through writeGrowthChart, which
 * reads the database again and builds a scene of its own.
 */
#include "growthchartdialog.h"

#include "dialogs.h"
#include "output/report.h"
#include "store/checkups.h"
#include "store/database.h"

#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ui {

namespace {

// A view that shows the whole scene at any size.
class FittedView : public QGraphicsView
{
public:
    using QGraphicsView::QGraphicsView;
    // Before load has set a scene, fitInView returns without effect, so an early resize does no
    // harm.
    void fit() { fitInView(sceneRect(), Qt::KeepAspectRatio); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QGraphicsView::resizeEvent(event);
        fit();
    }
};

} // namespace

GrowthChartDialog::GrowthChartDialog(store::Database &db, qint64 childId, Dialogs *dialogs, QWidget *parent)
    : QDialog(parent), m_db(db), m_childId(childId), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("GrowthChartDialog"));
    auto *layout = new QVBoxLayout(this);
    auto *split = new QSplitter(Qt::Vertical);
    m_view = new FittedView;
    m_view->setObjectName(QStringLiteral("GrowthChartView"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    split->addWidget(m_view);
    m_checkups = new QTableWidget(0, int(output::historyTitles().size()));
    m_checkups->setObjectName(QStringLiteral("ChartCheckups"));
    m_checkups->setHorizontalHeaderLabels(output::historyTitles());
    m_checkups->verticalHeader()->setVisible(false);
    m_checkups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_checkups->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_checkups->setSelectionMode(QAbstractItemView::SingleSelection);
    m_checkups->horizontalHeader()->setStretchLastSection(true);
    split->addWidget(m_checkups);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split);

    auto *buttons = new QHBoxLayout;
    // The inner lambda copies action, because the std::function passed in is a temporary that is
    // gone long before the button is clicked.
    const auto button = [&](const QString &caption, const QString &name, const std::function<void()> &action) {
        auto *b = new QPushButton(caption);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this,
                [this, action] { runGuarded(action, [this](const QString &message) { m_dialogs->error(this, message); }); });
        buttons->addWidget(b);
    };
    button(QStringLiteral("删除所选存档…"), QStringLiteral("ChartDeleteCheckup"), [this] { deleteSelectedCheckup(); });
    buttons->addStretch();
    button(QStringLiteral("打印…"), QStringLiteral("ChartPrint"), [this] {
        m_dialogs->print(this, [this](QPagedPaintDevice &device) {
            QPainter painter(&device);
            // The target is the device's whole paintable area in its own pixels; the scene is
            // scaled into it with its proportions kept.
            m_scene->paint(painter, QRectF(QPointF(0, 0), QSizeF(device.width(), device.height())));
        });
    });
    button(QStringLiteral("保存 PDF…"), QStringLiteral("ChartPdf"), [this] { save(QStringLiteral("pdf"), pdfFilter()); });
    button(QStringLiteral("保存 PNG…"), QStringLiteral("ChartPng"), [this] { save(QStringLiteral("png"), QStringLiteral("PNG 图片 (*.png)")); });
    button(QStringLiteral("关闭"), QStringLiteral("ChartClose"), [this] { accept(); });
    layout->addLayout(buttons);
    // Runs after the widgets are made, since it fills m_view and m_checkups.
    load();
    resize(1200, 820);
}

void GrowthChartDialog::load()
{
    auto scene = growthChartOf(m_db, m_childId);
    // The view does not own its scene. It is switched to the new one while the old is still alive,
    // and the move below then deletes the old. If growthChartOf throws, the chart on show stays as
    // it was.
    m_view->setScene(scene.get());
    m_scene = std::move(scene);
    // The cast holds because the constructor makes m_view a FittedView; the member has the base
    // type as that class is local to this file.
    static_cast<FittedView *>(m_view)->fit();
    setWindowTitle(m_scene->title());
    const QList<store::Checkup> kept = store::checkupsOf(m_db, m_childId);
    // Going through zero rows drops the old items and the current row, so after a deletion no
    // other check-up is left selected by its position.
    m_checkups->setRowCount(0);
    m_checkups->setRowCount(int(kept.size()));
    for (int r = 0; r < kept.size(); ++r) {
        const output::CellRow row = output::historyRow(kept.at(r));
        for (int c = 0; c < row.size(); ++c) {
            auto *item = new QTableWidgetItem(row.at(c).text());
            if (row.at(c).isNumber())
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            else
                item->setToolTip(row.at(c).text());
            m_checkups->setItem(r, c, item);
        }
    }
    m_checkups->resizeColumnsToContents();
}

void GrowthChartDialog::deleteSelectedCheckup()
{
    const int row = m_checkups->currentRow();
    // currentRow is -1 when nothing is selected.
    if (row < 0 || !m_checkups->item(row, 0)) {
        m_dialogs->information(this, QStringLiteral("请先在表中选中要删除的那次存档。"));
        return;
    }
    // The text of column 0 is the key of the deletion, together with the child's id, so historyRow
    // has to keep the date there in the form deleteCheckup takes.
    const QString date = m_checkups->item(row, 0)->text();
    if (!m_dialogs->confirm(this, QStringLiteral("删除 %1 的体检存档？删除后不能恢复。").arg(date), true))
        return;
    store::deleteCheckup(m_db, m_childId, date);
    load();
}

void GrowthChartDialog::save(const QString &suffix, const QString &filter)
{
    // For child 12 and "pdf" the suggested name is 生长曲线-12.pdf.
    const QString target = askSavePath(*m_dialogs, this, QStringLiteral("生长曲线-%1.%2").arg(m_childId).arg(suffix), filter, m_db.path());
    // The format follows the button pressed, not the ending of the chosen name: "png" gives an
    // image, any other suffix a PDF.
    if (!target.isEmpty())
        writeGrowthChart(m_db, m_childId, target, suffix == QLatin1String("png"));
}

} // namespace ui
