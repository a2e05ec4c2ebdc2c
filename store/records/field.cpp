// The columns of the current row: reading and setting values.
#include "recordset.h"

#include "store/base/error.h"
#include "store/base/keptmessages.h"
#include "store/base/values.h"
#include "store/engine/tableaccess.h"

#include <cmath>

namespace store {

QString Field::name() const
{
    // A closed record set has no names; value() then gives an empty text instead of failing.
    return m_set->fieldNames().value(m_index);
}

QVariant Field::value() const
{
    return m_set->currentValue(m_index);
}

QString Field::text() const
{
    return displayText(value());
}

double Field::number() const
{
    return toFloat(value());
}

void Field::setText(const QString &text) const
{
    RecordSet &set = *m_set;
    // Checked before the text is parsed, so that a wrong state is reported rather than a wrong
    // number.
    set.checkEditing();
    QVariant value = text;
    if (set.m_table->isNumeric(m_index)) {
        if (text.trimmed().isEmpty()) {
            value = QVariant();
        } else if (const auto number = parseNumber(text)) {
            // Below 9.0e15, under 2^53, a double holds whole numbers exactly and the conversion
            // loses nothing. In an integer column "15.0" is stored as the integer 15, while "15.5"
            // is accepted and stays a double.
            const bool whole = *number == std::trunc(*number) && std::abs(*number) < 9.0e15;
            value = set.m_table->isInteger(m_index) && whole ? QVariant(qlonglong(*number)) : QVariant(*number);
        } else if (set.m_table->isInteger(m_index)) {
            throw Error(kept::notAnInteger(text));
        } else {
            throw Error(kept::notAFloat(text));
        }
    }
    // The value goes only into the edit buffer here, an empty number as NULL.
    set.setBufferValue(m_index, value);
}

void Field::clear() const
{
    m_set->checkEditing();
    m_set->setBufferValue(m_index, QVariant());
}

} // namespace store
