/*
 * Empties the hooks it names, so their callers skip them.
 */
#include "ShellHooks.h"

void ShellHooks::restoreDefaults() {
    initTunnel = nullptr;
    checkVersion = nullptr;
    showUpToDate = nullptr;
    showLanguageDialog = nullptr;
    showAbout = nullptr;
    openLogPage = nullptr;
}
