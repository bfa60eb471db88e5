/*
 * Fills each ShellHooks entry with a lambda that forwards to a settings dialog, the version check
 * or the log page. UIRouter::rcontext() is read only when the hook runs.
 */
#include "SettingsHooks.h"

#include "AboutDialog.h"
#include "AppVersion.h"
#include "LanguageDialog.h"
#include "LogPage.h"
#include "app/ShellHooks.h"
#include "nav/UIRouter.h"

void installSettingsHooks() {
    ShellHooks::showLanguageDialog = [] { showSettingLanagueDialog(UIRouter::rcontext()); };
    ShellHooks::showAbout = [] { showAboutTessaroDialog(UIRouter::rcontext()); };
    ShellHooks::checkVersion = [] { return AppVersion::checkVersion(); };
    ShellHooks::showUpToDate = [] { AppVersion::showDeskAlertVerisonDiaLog(UIRouter::rcontext()); };
    ShellHooks::openLogPage = [] { LogPage::open(); };
}
