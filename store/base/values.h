#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// What the program's values are, whatever column or engine they come from.
namespace store {

// A value as the views show it: numbers in their shortest exact form (15,
// 15.5), NULL as "".
QString displayText(const QVariant &value);

// Whether a value is no value at all: NULL, or a text of blanks.
bool isBlank(const QVariant &value);

// The text a value holds, read in place (valid while the value is); empty
// for a value that holds no text.
inline QStringView heldText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? QStringView(*static_cast<const QString *>(value.constData())) : QStringView();
}

// A value read as a number where it is one: none for a blank value and for
// a text that is no number.
std::optional<double> numberOf(const QVariant &value);

// A value read as a number: NULL and an empty text give 0; a text that is no
// number fails with "'%s' is not a valid floating point value".
double toFloat(const QVariant &value);

// A text read as a number (C locale, blanks around allowed); none for a text
// that is no finite number.
std::optional<double> parseNumber(const QString &text);

// Whether a name reads as one line: no line breaks, control or invisible
// format characters, no blanks around it.
bool isOneLineName(const QString &text);

} // namespace store
