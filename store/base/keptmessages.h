#pragma once

#include <QString>

// Texts kept word for word from the old program, so that its users meet the
// messages they know (and may have written down): the record sets' names
// ADOQuery1 to ADOQuery6 in front of their errors, and the English texts of
// the old data-set, date and number layers. Everything else the program says
// is Chinese and stands where it is said.
namespace store::kept {

// The name of record set n (1 to 6), as the old program's messages show it.
inline QString recordSetName(int n) { return QStringLiteral("ADOQuery%1").arg(n); }
// A record set's error: "<name>: <message>".
inline QString dataSetError(const QString &name, const QString &message) { return name + QStringLiteral(": ") + message; }

inline QString closedDataSet() { return QStringLiteral("Cannot perform this operation on a closed dataset"); }
inline QString emptyDataSet() { return QStringLiteral("Cannot perform this operation on an empty dataset"); }
inline QString notEditing() { return QStringLiteral("Dataset not in edit or insert mode"); }
inline QString fieldNotFound(const QString &name) { return QStringLiteral("Field '%1' not found").arg(name); }
inline QString indexOutOfBounds(int index) { return QStringLiteral("List index out of bounds (%1)").arg(index); }

inline QString notAFloat(const QString &text) { return QStringLiteral("'%1' is not a valid floating point value").arg(text); }
inline QString notAnInteger(const QString &text) { return QStringLiteral("'%1' is not a valid integer value").arg(text); }
inline QString notADate(const QString &text) { return QStringLiteral("'%1' is not a valid date").arg(text); }
inline QString divisionByZero() { return QStringLiteral("Floating point division by zero"); }
inline QString invalidOperation() { return QStringLiteral("Invalid floating point operation"); }
inline QString overflow() { return QStringLiteral("Floating point overflow"); }

// The navigator's question before it deletes a child.
inline QString deleteRecord() { return QStringLiteral("Delete record?"); }

} // namespace store::kept
