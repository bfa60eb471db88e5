/*
 * Checks a URL string and hands it to the installed opener, or else to QDesktopServices.
 */
#include "desktop/UrlLaunchUtil.h"

#include <QDesktopServices>

bool UrlLaunchUtil::canOpen(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

bool UrlLaunchUtil::open(const QString& url, bool ckeck) {
    const QUrl parsed(url, QUrl::StrictMode);
    // Strict parsing rejects malformed text, and a blank or all-space string is refused before
    // anything else is asked.
    if (url.trimmed().isEmpty() || !parsed.isValid())
        return false;
    if (ckeck && !canOpen(parsed))
        return false;
    if (const UrlLaunchUtil::Opener& opener = UrlLaunchHooks::current().opener)
        return opener(parsed);
    return QDesktopServices::openUrl(parsed);
}
