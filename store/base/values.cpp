#include "values.h"

#include "error.h"
#include "keptmessages.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace store {

std::optional<double> parseNumber(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString displayText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

bool isBlank(const QVariant &value)
{
    // Numbers are never blank; only a text can be.
    if (value.isNull())
        return true;
    return value.typeId() == QMetaType::QString && heldText(value).trimmed().isEmpty();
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
    throw Error(kept::notAFloat(text));
}

bool isOneLineName(const QString &text)
{
    return text.trimmed() == text && std::none_of(text.begin(), text.end(), [](QChar c) {
               return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::LineSeparator
                      || c == QChar::ParagraphSeparator;
           });
}

} // namespace store
