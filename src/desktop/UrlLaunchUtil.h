#pragma once

#include "core/util/Installable.h"

#include <QString>
#include <QUrl>
#include <functional>

// Opens URLs in the system browser.
class UrlLaunchUtil {
public:
    using Opener = std::function<bool(const QUrl&)>;

    // Parses url and asks the platform to open it; gives the platform's answer.
    // With ckeck, a URL the platform cannot open gives false without opening
    // anything.  An unparsable URL is never handed on.
    static bool open(const QString& url, bool ckeck = false);

    // Only http(s) with a host and mailto have a handler we rely on.
    static bool canOpen(const QUrl& url);
};

// Where UrlLaunchUtil hands a URL in place of QDesktopServices::openUrl, when set
// (a test records what would open); empty: the platform opens it.
struct UrlLaunchHooks : Installable<UrlLaunchHooks> {
    UrlLaunchUtil::Opener opener;
};
