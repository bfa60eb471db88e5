/*
 * Builds the entries afresh on each call from S::current(), so their texts are in the language
 * current at the time of the call. The list follows the order of the Action values, 0 to 5.
 */
#include "app/SettingActionM.h"

#include "l10n/S.h"

QList<SettingActionM> SettingActionM::all() {
    const S& s = S::current();
    return {
        {Action::account, s.account_accunt(), QNIcons::menuAccount},
        {Action::settings, s.account_settings(), QNIcons::menuSettings},
        {Action::about, s.account_about(), QNIcons::menuAbout},
        {Action::checkUpdate, s.account_checkUpdate(), QNIcons::menuCheckUpdate},
        {Action::exportLog, s.account_exportLog(), QNIcons::menuExportLog},
        {Action::logOut, s.account_logout(), QNIcons::menuLogOut},
    };
}
