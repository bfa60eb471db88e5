#pragma once

// Fills the shell's hooks for the language dialog, the About dialog, the
// update check with its up-to-date dialog, and the log page.
void installSettingsHooks();
