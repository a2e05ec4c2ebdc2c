#include "rowpage.h"

namespace store {

RowPage::RowPage(int columns, int size, quint64 loaded)
    : m_columns(columns), m_loaded(loaded), m_rowOfSlot(size_t(size), -1)
{
    m_cells.reserve(size_t(columns) * size_t(size));
    m_text.reserve(qsizetype(size) * 64);
}

RowPage::Cell &RowPage::cell(int slot, int column)
{
    int &row = m_rowOfSlot[size_t(slot)];
    if (row < 0) {
        row = int(m_cells.size() / size_t(m_columns));
        m_cells.resize(m_cells.size() + size_t(m_columns));
    }
    return m_cells[size_t(row) * size_t(m_columns) + size_t(column)];
}

void RowPage::setInteger(int slot, int column, qint64 value)
{
    Cell &target = cell(slot, column);
    target.type = Type::Integer;
    target.integer = value;
}

void RowPage::setReal(int slot, int column, double value)
{
    Cell &target = cell(slot, column);
    target.type = Type::Real;
    target.real = value;
}

void RowPage::setText(int slot, int column, QByteArrayView utf8)
{
    Cell &target = cell(slot, column);
    target.type = Type::Text;
    target.offset = m_text.size();
    target.length = quint32(utf8.size());
    m_text.append(utf8);
}

void RowPage::append(const QVector<QVariant> &values)
{
    m_rowOfSlot.push_back(-1);
    for (int c = 0; c < m_columns; ++c)
        setValue(slotCount() - 1, c, values.value(c));
}

QVariant RowPage::value(int slot, int column) const
{
    const int row = m_rowOfSlot[size_t(slot)];
    if (row < 0)
        return QVariant();
    const Cell &c = m_cells[size_t(row) * size_t(m_columns) + size_t(column)];
    switch (c.type) {
    case Type::Integer:
        return QVariant(qlonglong(c.integer));
    case Type::Real:
        return QVariant(c.real);
    case Type::Text:
        return QVariant(QString::fromUtf8(m_text.constData() + c.offset, c.length));
    case Type::Stored:
        return m_stored[size_t(c.offset)];
    case Type::Null:
        break;
    }
    return QVariant();
}

std::optional<QByteArrayView> RowPage::text(int slot, int column) const
{
    const int row = m_rowOfSlot[size_t(slot)];
    if (row < 0)
        return std::nullopt;
    const Cell &c = m_cells[size_t(row) * size_t(m_columns) + size_t(column)];
    if (c.type != Type::Text)
        return std::nullopt;
    return QByteArrayView(m_text.constData() + c.offset, c.length);
}

void RowPage::setValue(int slot, int column, const QVariant &value)
{
    Cell &target = cell(slot, column);
    target.type = Type::Stored;
    target.offset = qsizetype(m_stored.size());
    m_stored.push_back(value);
}

} // namespace store
