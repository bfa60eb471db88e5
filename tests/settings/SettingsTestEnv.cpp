/*
 * Prepares each settings test: after the base page fixture, it shows a blank 800x600 kit window,
 * records opened URLs instead of launching them, and installs the settings and log-page hooks;
 * tear-down restores the English catalog.
 */
#include "tests/settings/SettingsTestEnv.h"

#include "app/AppComposition.h"
#include "desktop/LogMask.h"
#include "desktop/UrlLaunchUtil.h"
#include "l10n/S.h"
#include "tests/support/KitWindow.h"

#include <QUrl>

void SettingsTest::SetUp() {
    PagesTest::SetUp();
    // A fatal failure in the base set-up leaves nothing to build on.
    if (HasFatalFailure())
        return;
    kittest::KitWindow k = kittest::makeKitWindow([] { return new QWidget; }, QSize(800, 600),
                                                  QStringLiteral("Blank"), {}, &maskCtr());
    shown.window = std::move(k.window);
    shown.host = k.host;
    shown.root = k.root;
    UrlLaunchHooks::install({.opener = [this](const QUrl& url) {
        opened << url.toString();
        return true;
    }});
    ShellHooks::install(composition::settingsHooks());
    LogPageHooks::install(composition::logPageHooks());
}

void SettingsTest::TearDown() {
    S::load(QStringLiteral("en"));
    PagesTest::TearDown();
}
