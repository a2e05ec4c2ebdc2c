#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <functional>

namespace store {
class RecordSet;
}

namespace ui {

// The Qt model of a data-bound grid: it shows a record set's visible rows
// through the record set itself (values fetched a page at a time), never a
// copy of the table. Rows are the record set's row indexes, including the new
// row while one is being inserted. Columns are the given field names (all
// fields when empty), fixed once the record set is open.
//
// Editing goes through the record set (Edit, then the field's setAsString);
// a refused value is reported with failed() and setData returns false.
// Column titles can carry the sort mark: red and bold.
class RecordSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    RecordSetModel(store::RecordSet *set, const QStringList &fields, bool editable, QObject *parent = nullptr);

    store::RecordSet *recordSet() const { return m_set; }
    // The field name shown in a column.
    QString fieldName(int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    bool isMarked(int column) const { return m_marked.value(column); }
    void setMarked(int column, bool marked);
    // The tooltip of a column's title.
    void setTitleToolTip(int column, const QString &text);
    // What is wrong with a value of a field in a row (empty: nothing): such
    // a cell is marked, the reason in its tooltip.
    using CellCheck = std::function<QString(int row, const QString &field, const QVariant &value)>;
    void setCellCheck(CellCheck check) { m_check = std::move(check); }
    // What to say of a value that is right but not current (empty:
    // nothing): it is shown grey, the note in its tooltip (a
    // fault's reason comes first).
    using CellNote = std::function<QString(int row, const QString &field, const QVariant &value)>;
    void setCellNote(CellNote note) { m_note = std::move(note); }
    // What a typed text becomes before it is stored in a field: the text to
    // store, or store::Error where it is refused.
    using InputReader = std::function<QString(const QString &field, const QString &typed)>;
    void setInputReader(InputReader reader) { m_input = std::move(reader); }
    // Whether cells can be typed into.
    void setEditable(bool on) { m_editable = on; }
    // A row's header tells this (a district's child's kindergarten).
    void setRowToolTip(std::function<QString(int row)> tip) { m_rowToolTip = std::move(tip); }

signals:
    void failed(const QString &message);

private:
    void resetRows();
    QStringList columns() const;

    store::RecordSet *m_set;
    QStringList m_fields;
    bool m_editable;
    std::function<QString(int row)> m_rowToolTip;
    int m_rows = 0;
    QStringList m_shown;
    QVector<int> m_fieldIndex;
    QVector<bool> m_marked;
    QHash<int, QString> m_titleToolTips;
    InputReader m_input;
    CellCheck m_check;
    CellNote m_note;
};

} // namespace ui
