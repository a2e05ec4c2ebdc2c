#pragma once

#include <QString>
#include <exception>

namespace store {

// The one exception type of the program. Every failing operation throws it;
// the window's top level and the command line show what() as the error box text.
class Error : public std::exception
{
public:
    // fromRecordSet: the failure of a record set's own operation (its name
    // in front), rather than of a value or a rule.
    explicit Error(QString message, bool fromRecordSet = false)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_fromRecordSet(fromRecordSet)
    {
    }

    const QString &message() const noexcept { return m_message; }
    bool fromRecordSet() const noexcept { return m_fromRecordSet; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    bool m_fromRecordSet = false;
};

// Throws Error with "<name>: <message>", the form of every record-set error.
[[noreturn]] void throwDataSetError(const QString &name, const QString &message);

// The text of the error box for a failure message: a "." is appended when the
// message is not empty and its last character sorts after ".".
QString errorBoxText(const QString &message);

} // namespace store
