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
    // user:password@ → user@ (the user part ends at the first '@' of the authority).
    const qsizetype scheme = shown.indexOf(QLatin1String("://")) + 3;
    qsizetype end = shown.indexOf(QLatin1Char('/'), scheme);
    const qsizetype query = shown.indexOf(QLatin1Char('?'), scheme);
    if (end < 0 || (query >= 0 && query < end))
        end = query < 0 ? shown.size() : query;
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
