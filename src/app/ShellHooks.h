#pragma once

#include "core/util/Installable.h"

#include <QCoro/QCoroTask>
#include <functional>

// What the shell starts but other parts of the program do: the application's
// composition installs them at start (tests may leave one empty, which then
// does nothing).
struct ShellHooks : Installable<ShellHooks> {
    // The tunnel component's initialisation; completes once it has been
    // started, without waiting for its outcome.
    std::function<QCoro::Task<>()> initTunnel;
    // The update check: fetches the version file and, when newer, offers it.
    std::function<QCoro::Task<>()> checkVersion;
    // The sidebar's update icon: the check, saying so when it fails.
    std::function<void()> checkFromUpdateIcon;
    // The settings menu's Check For Update: says what is published, or that
    // it could not be checked.
    std::function<void()> checkForUpdate;
    std::function<void()> showLanguageDialog;
    std::function<void()> showAbout;
    // The "L" button of the log layer.
    std::function<void()> openLogPage;
};
