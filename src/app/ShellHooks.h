#pragma once

#include <QCoro/QCoroTask>
#include <functional>

// What the shell starts but other parts of the program do: each hook is
// filled in at start by the part that owns the work (tests may leave one
// empty, which then does nothing).
struct ShellHooks {
    // The tunnel component's initialisation; completes once it has been
    // started, without waiting for its outcome.
    static inline std::function<QCoro::Task<>()> initTunnel;
    // The update check: fetches the version file and, when newer, offers it.
    static inline std::function<QCoro::Task<>()> checkVersion;
    // The "you are up to date" dialog.
    static inline std::function<void()> showUpToDate;
    static inline std::function<void()> showLanguageDialog;
    static inline std::function<void()> showAbout;
    // The "L" button of the log layer.
    static inline std::function<void()> openLogPage;

    static void restoreDefaults();
};
