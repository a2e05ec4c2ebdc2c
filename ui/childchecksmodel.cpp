#include "childchecksmodel.h"

#include "store/base/error.h"
#include "store/base/values.h"
#include "store/records/recordset.h"
#include "store/base/schema.h"
#include "store/records/session.h"

namespace ui {

ChildChecksModel::ChildChecksModel(store::Session &session, QObject *parent) : QAbstractTableModel(parent), m_session(session)
{
    // The rows are the children view's: filtered, sorted, added to or
    // deleted from in the window, they are read again.
    // Only once shown: a district's checks are not read at every start.
    store::RecordSet &children = session.children();
    const auto again = [this] {
        if (m_loaded)
            reload();
    };
    connect(&children, &store::RecordSet::reset, this, again);
    connect(&children, &store::RecordSet::rowRemoved, this, again);
    connect(&children, &store::RecordSet::rowChanged, this, [this, again](int row) {
        if (row >= m_rows)
            again();
        else
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    });
}

void ChildChecksModel::reload()
{
    m_loaded = true;
    beginResetModel();
    m_checks = {};
    m_rows = 0;
    if (m_session.database()) {
        m_checks = store::readChildChecks(*m_session.database());
        m_rows = m_session.children().rowCount();
    }
    endResetModel();
}

int ChildChecksModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int ChildChecksModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChildChecksModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    namespace s = store::schema;
    static const QStringList titles{s::kId, s::kClass, s::kName, QStringLiteral("龋齿数"), QStringLiteral("听力筛查")};
    return titles.value(section);
}

Qt::ItemFlags ChildChecksModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == Teeth || index.column() == Hearing)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ChildChecksModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    store::RecordSet &children = m_session.children();
    if (role == Qt::TextAlignmentRole)
        return index.column() == Id || index.column() == Teeth ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
        return {};
    const qint64 id = children.rowId(index.row());
    const std::optional<store::ChildCheck> check = m_checks.of(id);
    namespace s = store::schema;
    switch (index.column()) {
    case Id:
        return id < 0 ? QVariant() : QVariant(id); // a new child not saved yet
    case Class:
        return store::displayText(children.value(index.row(), children.fieldIndex(s::kClass)));
    case Name:
        return store::displayText(children.value(index.row(), children.fieldIndex(s::kName)));
    case Teeth:
        return check && check->decayedTeeth ? QVariant(*check->decayedTeeth) : QVariant();
    case Hearing:
        return check ? check->hearing : QString();
    }
    return {};
}

bool ChildChecksModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !m_session.database() || (index.column() != Teeth && index.column() != Hearing))
        return false;
    const qint64 id = m_session.children().rowId(index.row());
    if (id < 0) {
        emit failed(QStringLiteral("这名儿童还没有保存：请先在数据录入页保存，再填龋齿和听力"));
        return false;
    }
    store::ChildCheck check = m_checks.of(id).value_or(store::ChildCheck{});
    const store::MeasureGroup group = index.column() == Teeth ? store::MeasureGroup::Teeth : store::MeasureGroup::Hearing;
    try {
        if (index.column() == Teeth)
            check.decayedTeeth = store::readDecayedTeeth(value.toString());
        else
            check.hearing = store::readHearing(value.toString());
        check = store::saveChildCheck(*m_session.database(), id, check, group, m_session.children().measureDay());
    } catch (const store::Error &e) {
        emit failed(QStringLiteral("编号 %1：%2").arg(id).arg(e.message()));
        return false;
    }
    m_checks.set(id, check);
    emit dataChanged(index, index);
    return true;
}

} // namespace ui
