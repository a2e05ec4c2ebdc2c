// The columns of the current row: reading and setting values.
#include "recordset.h"
#include "keptmessages.h"

#include "error.h"
#include "table.h"

#include <QLocale>

#include <cmath>

namespace store {

namespace {

std::optional<double> parseNumber(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

Error notANumber(const QString &text)
{
    return Error(kept::notAFloat(text));
}

} // namespace

QString Field::name() const
{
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

QString displayText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

double Field::number() const
{
    return toFloat(value());
}

bool isBlank(const QVariant &value)
{
    // Numbers are never blank; only a text can be.
    return value.isNull() || (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty());
}

std::optional<double> numberOf(const QVariant &value)
{
    if (isBlank(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return value.toDouble();
    default:
        return parseNumber(value.toString());
    }
}

double toFloat(const QVariant &v)
{
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        return v.toDouble();
    default:
        break;
    }
    const QString text = v.toString();
    if (text.trimmed().isEmpty())
        return 0;
    if (const auto number = parseNumber(text))
        return *number;
    throw notANumber(text);
}

void Field::setText(const QString &text) const
{
    RecordSet &set = *m_set;
    set.checkEditing();
    QVariant value = text;
    if (set.m_table->isNumeric(m_index)) {
        if (text.trimmed().isEmpty()) {
            value = QVariant();
        } else if (const auto number = parseNumber(text)) {
            const bool whole = *number == std::trunc(*number) && std::abs(*number) < 9.0e15;
            value = set.m_table->isInteger(m_index) && whole ? QVariant(qlonglong(*number)) : QVariant(*number);
        } else if (set.m_table->isInteger(m_index)) {
            throw Error(kept::notAnInteger(text));
        } else {
            throw notANumber(text);
        }
    }
    set.setBufferValue(m_index, value);
}

void Field::clear() const
{
    m_set->checkEditing();
    m_set->setBufferValue(m_index, QVariant());
}

} // namespace store
