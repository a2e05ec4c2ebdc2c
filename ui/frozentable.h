#pragma once

#include <QTableView>

namespace ui {

// A table whose first columns stay in place when it is scrolled across (a
// second view over the same model and selection, laid over the first).
class FrozenColumnsView : public QTableView
{
    Q_OBJECT

public:
    explicit FrozenColumnsView(int frozenColumns, QWidget *parent = nullptr);
    void setModel(QAbstractItemModel *model) override;
    // The view that stays in place (for tests and tooltips).
    QTableView *frozenPart() const { return m_frozen; }
    // Fits the columns to their contents where the rows are few enough to
    // read them all, and the frozen part to them.
    void fitColumns();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

private:
    void hideUnfrozen();
    void placeFrozenPart();
    int m_frozenColumns;
    QTableView *m_frozen;
};

} // namespace ui
