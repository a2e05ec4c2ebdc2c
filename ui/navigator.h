#pragma once

#include <QWidget>

class QToolButton;

namespace store {
class RecordSet;
}

namespace ui {

class DataGrid;
class Dialogs;

// A data-set navigator bar: first, prior, next, last, insert, delete, edit,
// post, cancel and refresh, acting on one record set and enabled as its
// state allows. Delete asks "Delete record?" first. Failures go to
// failed(message).
class Navigator : public QWidget
{
    Q_OBJECT

public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh, ButtonCount };

    Navigator(store::RecordSet *set, Dialogs *dialogs, QWidget *parent = nullptr);

    QToolButton *button(Button which) const { return m_buttons[which]; }
    // Runs a button's action as a click does.
    void click(Button which);
    // The grid showing the record set: while its cell editor is open, save
    // and cancel are enabled; every button but cancel hands the editor's
    // text to the row first (a refused text is asked about), cancel throws
    // it away.
    void setGrid(DataGrid *grid);
    // Only the moves and ↻: the rows are for looking at (a district's office).
    void setViewOnly(bool on);

signals:
    void failed(const QString &message);

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateButtons();

    store::RecordSet *m_set;
    Dialogs *m_dialogs;
    DataGrid *m_grid = nullptr;
    QToolButton *m_buttons[ButtonCount] = {};
    bool m_viewOnly = false;
};

} // namespace ui
