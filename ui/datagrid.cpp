#include "datagrid.h"

#include "recordsetmodel.h"
#include "store/base/error.h"
#include "store/records/recordset.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>

namespace ui {

DataGrid::DataGrid(RecordSetModel *model, QWidget *parent) : QTableView(parent), m_model(model)
{
    setModel(model);
    setItemDelegate(new GridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setFixedWidth(12);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::titleClicked);
    connect(model->recordSet(), &store::RecordSet::currentChanged, this, &DataGrid::followRecordSet);
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { followRecordSet(m_model->recordSet()->currentIndex()); });
}

int DataGrid::selectedColumn() const
{
    return std::max(currentIndex().column(), 0);
}

void DataGrid::selectColumn(int column)
{
    const int row = m_model->recordSet()->currentIndex();
    m_following = true;
    setCurrentIndex(m_model->index(row, column));
    m_following = false;
}

void DataGrid::followRecordSet(int row)
{
    if (m_following)
        return;
    m_following = true;
    const QModelIndex target = m_model->index(row, selectedColumn());
    setCurrentIndex(target);
    if (target.isValid())
        scrollTo(target);
    m_following = false;
}

void DataGrid::setDiscardQuestion(std::function<bool(const QString &, const QString &)> ask)
{
    m_discardQuestion = std::move(ask);
}

bool DataGrid::offerEditorText(const QModelIndex &index)
{
    QWidget *editor = index.isValid() ? indexWidget(index) : nullptr;
    if (!editor)
        return true;
    m_refused = false;
    commitData(editor);
    if (!m_refused)
        return true;
    m_refused = false;
    auto *line = qobject_cast<QLineEdit *>(editor);
    const QString text = line ? line->text() : QString();
    if (!m_discardQuestion || !m_discardQuestion(m_model->fieldName(index.column()), text)) {
        editor->setFocus();
        return false;
    }
    // Thrown away at the user's word: the cell shows the row's value again.
    static_cast<GridDelegate *>(itemDelegate())->m_refusedText = QString();
    QTableView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    emit editingChanged();
    return true;
}

void DataGrid::discardEditor()
{
    QWidget *editor = currentIndex().isValid() ? indexWidget(currentIndex()) : nullptr;
    if (!editor)
        return;
    static_cast<GridDelegate *>(itemDelegate())->m_refusedText = QString();
    m_refused = false;
    QTableView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    emit editingChanged();
}

bool DataGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool opened = QTableView::edit(index, trigger, event);
    if (opened)
        emit editingChanged();
    return opened;
}

bool DataGrid::commitEditor()
{
    const QModelIndex index = currentIndex();
    if (!offerEditorText(index))
        return false;
    if (QWidget *editor = index.isValid() ? indexWidget(index) : nullptr) {
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        emit editingChanged();
    }
    return true;
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Leaving a cell whose text the row refused: the user says whether it goes.
    if (!m_following && previous.isValid() && current != previous && !offerEditorText(previous)) {
        m_following = true;
        selectionModel()->setCurrentIndex(previous, QItemSelectionModel::ClearAndSelect);
        m_following = false;
        return;
    }
    QTableView::currentChanged(current, previous);
    store::RecordSet *set = m_model->recordSet();
    if (m_following || !current.isValid() || current.row() == set->currentIndex())
        return;
    try {
        set->moveTo(current.row());
    } catch (const store::Error &e) {
        emit failed(e.message());
        // The row could not be left: the grid stays on it.
        followRecordSet(set->currentIndex());
    }
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        enter(nullptr);
        return;
    }
    if (event->key() == Qt::Key_Delete && !isEditing() && event->modifiers() == Qt::NoModifier) {
        emit deletePressed();
        return;
    }
    // Typing into an empty view starts its first row, as typing into a row
    // starts editing it; the key then opens the editor of the first column.
    const bool typed = !event->text().isEmpty() && event->text().front().isPrint()
                       && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (typed && !currentIndex().isValid() && m_model->rowCount() == 0 && m_model->recordSet()->isActive()) {
        try {
            m_model->recordSet()->append();
        } catch (const store::Error &e) {
            emit failed(e.message());
            return;
        }
        selectColumn(0);
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::enter(QWidget *editor)
{
    if (editor) {
        m_refused = false;
        commitData(editor);
        if (m_refused) {
            editor->setFocus();
            return;
        }
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        emit editingChanged();
    }
    emit enterPressed();
    if (!editor && currentIndex().isValid())
        edit(currentIndex());
}

void DataGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // A refused value keeps its editor: the text stays for the user to mend.
    if (m_refused) {
        m_refused = false;
        return;
    }
    QTableView::closeEditor(editor, hint);
    emit editingChanged();
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    const QString text = line ? line->text() : QString();
    // Unchanged text is not pushed again: the row keeps what it has, and a
    // refused text is not refused twice (the error box takes the focus).
    if (line && !line->isModified() && text != m_refusedText)
        return;
    if (line && text == m_refusedText && !m_refusedText.isNull()) {
        m_grid->m_refused = true;
        return;
    }
    if (!model->setData(index, text, Qt::EditRole)) {
        m_refusedText = text;
        m_grid->m_refused = true;
        return;
    }
    m_refusedText = QString();
    if (line)
        line->setModified(false);
}

bool GridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_grid->enter(editor);
            return true;
        }
        if (key == Qt::Key_Escape)
            m_refusedText = QString();
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

} // namespace ui
