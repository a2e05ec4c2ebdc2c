#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>
#include <vector>

namespace store {

// The column values of up to a page of rows, kept compact (numbers inline,
// texts as UTF-8 in one buffer) and turned into QVariants only when read:
// a walk over a million rows reads a few columns of each, not all of them.
// Slots are the positions within the page; a slot whose row was not found
// reads as empty.
class RowPage
{
public:
    // columns: how many the table has; loaded: which of them the page reads
    // (bit i for column i; columns from 64 on are always read).
    RowPage(int columns, int size, quint64 loaded);

    bool has(int column) const { return column >= 64 || (m_loaded >> column) & 1; }
    // The value an engine read for a column of the row in slot.
    void setNull(int slot, int column) { cell(slot, column).type = Type::Null; }
    void setInteger(int slot, int column, qint64 value);
    void setReal(int slot, int column, double value);
    // The text as UTF-8, copied.
    void setText(int slot, int column, QByteArrayView utf8);
    // A new last slot, empty; returns its number.
    int addSlot()
    {
        m_rowOfSlot.push_back(-1);
        return slotCount() - 1;
    }
    // A new last slot holding values (a row just inserted).
    void append(const QVector<QVariant> &values);
    int slotCount() const { return int(m_rowOfSlot.size()); }
    QVariant value(int slot, int column) const;
    // A text value's UTF-8 as read, without making a QString of it; none
    // for a value of another kind.
    std::optional<QByteArrayView> text(int slot, int column) const;
    void setValue(int slot, int column, const QVariant &value);

private:
    enum class Type : quint8 { Null, Integer, Real, Text, Stored };
    struct Cell
    {
        Type type = Type::Null;
        quint32 length = 0;
        union {
            qint64 integer;
            double real;
            qsizetype offset; // into m_text, or into m_stored
        };
        Cell() : integer(0) {}
    };
    Cell &cell(int slot, int column);

    int m_columns;
    quint64 m_loaded;
    std::vector<int> m_rowOfSlot; // -1: no row
    std::vector<Cell> m_cells;    // row-major, m_columns per row
    QByteArray m_text;
    std::vector<QVariant> m_stored; // values written after loading
};

} // namespace store
