#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

namespace ui {

class RecordSetModel;

// A data-bound grid: its current row is the record set's current row (a
// click moves the record set, a move of the record set moves the grid), its
// cells edit the record set's fields, and Enter is reported as enterPressed
// after the in-place editor's text has been pushed into the row. Around the
// handler the grid does its own part of Enter: it opens the editor if it was
// closed and closes it if it was open. A value the row refuses keeps the
// editor open with the text, so nothing typed is lost.
class DataGrid : public QTableView
{
    Q_OBJECT

public:
    DataGrid(RecordSetModel *model, QWidget *parent = nullptr);

    using QTableView::edit;
    RecordSetModel *recordSetModel() const { return m_model; }
    int selectedColumn() const;
    bool isEditing() const { return state() == EditingState; }
    void selectColumn(int column);
    // Enter, as pressed with the editor open (editor) or closed (nullptr).
    void enter(QWidget *editor);
    // Hands the text of an open cell editor to the row. A text the row
    // refuses is never dropped in silence: the question set with
    // setDiscardQuestion decides whether it is thrown away (true, the editor
    // closes) or kept (false, the editor stays open with it).
    bool commitEditor();
    // Closes an open cell editor, throwing its text away.
    void discardEditor();
    // Asked with the column's title and the refused text; without one, a
    // refused text is always kept.
    void setDiscardQuestion(std::function<bool(const QString &column, const QString &text)> ask);

signals:
    void enterPressed();
    // The Delete key, while no cell editor is open.
    void deletePressed();
    // A cell editor opened or closed.
    void editingChanged();
    void titleClicked(int column);
    void failed(const QString &message);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

private:
    friend class GridDelegate;
    void followRecordSet(int row);
    // The open editor of index, if any, after its text was offered to the row:
    // false when the text is refused and the user keeps it.
    bool offerEditorText(const QModelIndex &index);

    std::function<bool(const QString &, const QString &)> m_discardQuestion;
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
    friend class DataGrid;
};

} // namespace ui
