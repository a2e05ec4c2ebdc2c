#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

namespace ui {

class RecordSetModel;

// A data-bound grid: its current row is the record set's current row (a
// click moves the record set, a move of the record set moves the grid), its
// cells edit the record set's fields, and Enter is reported as keyPressed
// after the in-place editor's text has been pushed into the row. Around the
// handler the grid does its own part of Enter: it opens the editor if it was
// closed and closes it if it was open. A value the row refuses keeps the
// editor open with the text, so nothing typed is lost.
class DataGrid : public QTableView
{
    Q_OBJECT

public:
    DataGrid(RecordSetModel *model, QWidget *parent = nullptr);

    RecordSetModel *recordSetModel() const { return m_model; }
    int selectedColumn() const;
    bool isEditing() const { return state() == EditingState; }
    void selectColumn(int column);
    // Enter, as pressed with the editor open (editor) or closed (nullptr).
    void enter(QWidget *editor);

signals:
    void keyPressed(QChar key);
    void titleClicked(int column);
    void failed(const QString &message);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class GridDelegate;
    void followRecordSet(int row);

    RecordSetModel *m_model;
    bool m_following = false;
    bool m_refused = false;
};

class GridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit GridDelegate(DataGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    DataGrid *m_grid;
    mutable QString m_refusedText;
};

} // namespace ui
