#include "location.h"

#include <QRegularExpression>

namespace store {

bool isServerLocation(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
           || location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString displayLocation(const QString &location)
{
    if (!isServerLocation(location))
        return location;
    QString shown = location;
    // user:password@ → user@. As libpq reads it, the user part runs up to an
    // '@' before the first '/': a password may hold '?', ':' and '@'.
    const qsizetype scheme = shown.indexOf(QLatin1String("://")) + 3;
    qsizetype end = shown.indexOf(QLatin1Char('/'), scheme);
    if (end < 0)
        end = shown.size();
    const qsizetype at = shown.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at >= scheme) {
        const qsizetype colon = shown.indexOf(QLatin1Char(':'), scheme);
        if (colon >= 0 && colon < at)
            shown.remove(colon, at - colon);
    }
    static const QRegularExpression password(QStringLiteral("([?&])password=[^&]*&?"), QRegularExpression::CaseInsensitiveOption);
    shown.replace(password, QStringLiteral("\\1"));
    if (shown.endsWith(QLatin1Char('&')) || shown.endsWith(QLatin1Char('?')))
        shown.chop(1);
    return shown;
}

QString passwordQuestion(const QString &place)
{
    return QStringLiteral("数据库服务器 %1 要求输入密码：").arg(place);
}

} // namespace store
