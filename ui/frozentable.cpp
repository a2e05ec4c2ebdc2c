/*
 * A table view carries a second view as its child, laid over its left edge, that shows the same
 * model and selection but hides the columns past the frozen ones. Signals keep the two in step:
 * column widths and row heights go from the table to the overlay, vertical scroll positions go
 * both ways. The overlay is placed again after a resize, a change of a frozen column's width,
 * inserted columns or a model reset.
 */
#include "frozentable.h"

#include <QHeaderView>
#include <QScrollBar>

namespace ui {

FrozenColumnsView::FrozenColumnsView(int frozenColumns, QWidget *parent)
    : QTableView(parent), m_frozenColumns(frozenColumns), m_frozen(new QTableView(this))
{
    m_frozen->setObjectName(QStringLiteral("FrozenColumns"));
    m_frozen->setFocusPolicy(Qt::NoFocus);
    m_frozen->verticalHeader()->hide();
    m_frozen->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_frozen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_frozen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both views must scroll in the same unit, as the raw scroll bar value of one is set on the
    // other.
    m_frozen->setVerticalScrollMode(ScrollPerPixel);
    m_frozen->setEditTriggers(NoEditTriggers);
    m_frozen->setStyleSheet(QStringLiteral("QTableView { border: none; border-right: 1px solid palette(mid); }"));
    // stackUnder works between siblings: the viewport and the overlay are both children of this
    // view, and the overlay has to lie on top.
    viewport()->stackUnder(m_frozen);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    verticalHeader()->setDefaultSectionSize(22);
    m_frozen->verticalHeader()->setDefaultSectionSize(22);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (column < m_frozenColumns) {
            m_frozen->setColumnWidth(column, size);
            placeFrozenPart();
        }
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int row, int, int size) { m_frozen->setRowHeight(row, size); });
    // This pair of connections cannot loop, because setValue emits valueChanged only when the
    // value differs.
    connect(m_frozen->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, m_frozen->verticalScrollBar(), &QAbstractSlider::setValue);
    // A double-click on the frozen part is one on the table.
    connect(m_frozen, &QTableView::doubleClicked, this, &QTableView::doubleClicked);
}

void FrozenColumnsView::setModel(QAbstractItemModel *model)
{
    // The views make selection models that they never delete.
    const QItemSelectionModel *old = selectionModel();
    QTableView::setModel(model);
    m_frozen->setModel(model);
    const QItemSelectionModel *frozenOwn = m_frozen->selectionModel();
    // With one shared selection model, a selection made in either part shows in both. It belongs
    // to the new model, so the overlay must have been given that model first.
    m_frozen->setSelectionModel(selectionModel());
    delete frozenOwn;
    delete old;
    connect(model, &QAbstractItemModel::modelReset, this, &FrozenColumnsView::hideUnfrozen);
    connect(model, &QAbstractItemModel::columnsInserted, this, &FrozenColumnsView::hideUnfrozen);
    hideUnfrozen();
}

void FrozenColumnsView::hideUnfrozen()
{
    if (!model())
        return;
    for (int c = 0; c < model()->columnCount(); ++c) {
        m_frozen->setColumnHidden(c, c >= m_frozenColumns);
        if (c < m_frozenColumns)
            m_frozen->setColumnWidth(c, columnWidth(c));
    }
    placeFrozenPart();
}

void FrozenColumnsView::fitColumns()
{
    if (model() && model()->rowCount() <= 2000)
        resizeColumnsToContents();
    hideUnfrozen();
}

void FrozenColumnsView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    placeFrozenPart();
}

void FrozenColumnsView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    // A cell under the frozen part is shown by scrolling down only.
    if (index.column() >= m_frozenColumns)
        QTableView::scrollTo(index, hint);
    else if (index.isValid())
        QTableView::scrollTo(model()->index(index.row(), m_frozenColumns < model()->columnCount() ? m_frozenColumns : index.column()), hint);
}

void FrozenColumnsView::placeFrozenPart()
{
    int width = 0;
    for (int c = 0; c < m_frozenColumns && model() && c < model()->columnCount(); ++c)
        width += columnWidth(c);
    // The overlay starts right of the row header and inside the frame. It has a column header of
    // its own, so its height is the viewport's plus the header's. Frozen columns 80 and 120 wide
    // make it 200 wide; without a model it is 0.
    m_frozen->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), width,
                          viewport()->height() + horizontalHeader()->height());
}

} // namespace ui
