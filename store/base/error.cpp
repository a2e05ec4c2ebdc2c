#include "error.h"

#include "keptmessages.h"

namespace store {

void throwDataSetError(const QString &name, const QString &message)
{
    throw Error(kept::dataSetError(name, message), true);
}

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

} // namespace store
