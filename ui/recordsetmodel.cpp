#include "recordsetmodel.h"

#include "store/base/values.h"
#include "store/base/error.h"
#include "store/records/recordset.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace ui {

RecordSetModel::RecordSetModel(store::RecordSet *set, const QStringList &fields, bool editable, QObject *parent)
    : QAbstractTableModel(parent), m_set(set), m_fields(fields), m_editable(editable)
{
    using store::RecordSet;
    connect(set, &RecordSet::reset, this, &RecordSetModel::resetRows);
    connect(set, &RecordSet::rowInserted, this, [this](int row) {
        beginInsertRows({}, row, row);
        ++m_rows;
        endInsertRows();
    });
    connect(set, &RecordSet::rowRemoved, this, [this](int row) {
        if (row < 0 || row >= m_rows)
            return;
        beginRemoveRows({}, row, row);
        --m_rows;
        endRemoveRows();
    });
    connect(set, &RecordSet::rowChanged, this, [this](int row) {
        if (row >= 0 && row < m_rows && !m_shown.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(m_shown.size()) - 1));
    });
    connect(set, &RecordSet::currentChanged, this, [this] {
        if (m_rows > 0)
            emit headerDataChanged(Qt::Vertical, 0, m_rows - 1);
    });
    connect(set, &RecordSet::valuesChanged, this, [this] {
        if (m_rows > 0 && !m_shown.isEmpty())
            emit dataChanged(index(0, 0), index(m_rows - 1, int(m_shown.size()) - 1));
    });
    resetRows();
}

QStringList RecordSetModel::columns() const
{
    if (!m_fields.isEmpty())
        return m_fields;
    return m_set->isActive() ? m_set->fieldNames() : QStringList();
}

void RecordSetModel::resetRows()
{
    beginResetModel();
    m_shown = columns();
    m_fieldIndex.clear();
    for (const QString &name : m_shown)
        m_fieldIndex << m_set->fieldIndex(name);
    m_marked.resize(m_shown.size());
    m_rows = m_set->rowCount() + (m_set->state() == store::RecordSet::State::Insert ? 1 : 0);
    endResetModel();
}

QString RecordSetModel::fieldName(int column) const
{
    return m_shown.value(column);
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const bool checked = m_check && (role == Qt::BackgroundRole || role == Qt::ToolTipRole);
    const bool noted = m_note && (role == Qt::ForegroundRole || role == Qt::ToolTipRole);
    if (role != Qt::DisplayRole && role != Qt::EditRole && !checked && !noted)
        return {};
    const QVariant value = m_set->value(index.row(), m_fieldIndex.value(index.column(), -1));
    if (checked) {
        const QString fault = m_check(index.row(), fieldName(index.column()), value);
        if (!fault.isEmpty())
            return role == Qt::ToolTipRole ? QVariant(fault) : QVariant(QColor(255, 214, 214));
    }
    if (noted) {
        const QString note = m_note(index.row(), fieldName(index.column()), value);
        if (note.isEmpty())
            return {};
        return role == Qt::ToolTipRole ? QVariant(note) : QVariant(QColor(Qt::darkGray));
    }
    if (checked)
        return {};
    return store::displayText(value);
}

bool RecordSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_editable)
        return false;
    try {
        m_set->moveTo(index.row());
        m_set->edit();
        const QString field = fieldName(index.column());
        m_set->field(field).setText(m_input ? m_input(field, value.toString()) : value.toString());
    } catch (const store::Error &e) {
        emit failed(e.message());
        return false;
    }
    return true;
}

Qt::ItemFlags RecordSetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_editable && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::ToolTipRole && m_rowToolTip)
            return m_rowToolTip(section);
        // The row indicator: the current row, and the new row being inserted.
        if (role != Qt::DisplayRole)
            return {};
        if (section != m_set->currentIndex())
            return QString();
        return m_set->state() == store::RecordSet::State::Insert ? QStringLiteral("*") : QStringLiteral("▶");
    }
    switch (role) {
    case Qt::DisplayRole:
        return fieldName(section);
    case Qt::ForegroundRole:
        return QBrush(isMarked(section) ? Qt::red : Qt::black);
    case Qt::ToolTipRole:
        if (const auto it = m_titleToolTips.constFind(section); it != m_titleToolTips.constEnd())
            return *it;
        return {};
    case Qt::FontRole: {
        QFont font;
        font.setBold(isMarked(section));
        return font;
    }
    default:
        return {};
    }
}

void RecordSetModel::setTitleToolTip(int column, const QString &text)
{
    m_titleToolTips.insert(column, text);
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void RecordSetModel::setMarked(int column, bool marked)
{
    if (column < 0 || column >= m_marked.size() || m_marked.at(column) == marked)
        return;
    m_marked[column] = marked;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

} // namespace ui
