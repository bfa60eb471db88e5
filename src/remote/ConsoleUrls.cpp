#include "remote/ConsoleUrls.h"

#include <QUrl>

namespace {

// The device token as it goes into a URL: ordinary tokens stay as they are,
// reserved characters are percent-encoded; an absent one is the text null.
QString tokenForUrl(const std::optional<QString>& token) {
    if (!token)
        return QStringLiteral("null");
    return QString::fromLatin1(QUrl::toPercentEncoding(*token));
}

} // namespace

namespace console_urls {

QString console(const QString& channelIp, const std::optional<QString>& token) {
    if (channelIp.isEmpty())
        return QString();
    return QStringLiteral("https://") + channelIp + QStringLiteral("/#/?id=") + tokenForUrl(token) +
           QStringLiteral("&viewType=0");
}

QString terminal(const QString& channelIp, const std::optional<QString>& token) {
    return QStringLiteral("https://") + channelIp + QStringLiteral("/webterm/?authToken=") +
           tokenForUrl(token);
}

} // namespace console_urls
