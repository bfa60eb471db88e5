#pragma once

#include "core/util/Installable.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// The steps of the program's end, which the application's composition installs:
// the account state holder's sign-out, the end of the event loop.  Tests
// install an exit that keeps their process alive.
struct AppExitHooks : Installable<AppExitHooks> {
    // Completes with none on success, else the error's text.
    using SignOut = std::function<QCoro::Task<std::optional<QString>>()>;
    using Exit = std::function<void(int code)>;
    using EndPending = std::function<QCoro::Task<>()>;

    // Defaults to StorageTool::clearSignedInState.
    SignOut signOutLocally = clearStoredSignIn;
    // None: nothing ends (the composition installs QCoreApplication::exit).
    Exit exitProcess;
    // Ends the work still under way (waits cut short, requests in flight
    // cancelled) before the exit; defaults to the cloud requests of this thread.
    EndPending endPendingWork = cancelCloudRequests;

    static QCoro::Task<std::optional<QString>> clearStoredSignIn();
    static QCoro::Task<> cancelCloudRequests();
};

// How the program leaves: the local sign-out, then the end of the process.
class AppExit {
public:
    // The exit with this code (AppExitHooks::exitProcess).
    static void exitProcess(int code);

    // Signs out, runs `afterSignOut` (when given), hides the window (when there
    // is one), ends the pending work and ends with code 0.
    // A failed sign-out is logged as "close error: " + the error; then
    // keepRunningOnFailure decides whether the process stays.  A sign-out
    // that hangs holds the end for a few seconds at most: its waits are cut
    // short, and the stored sign-in goes all the same.  Gives whether the
    // exit was asked for.
    static QCoro::Task<bool> signOutAndExit(QPointer<QWidget> window, bool keepRunningOnFailure,
                                            std::function<void()> afterSignOut = {});

private:
    static QCoro::Task<std::optional<QString>> signOutInTime();
};
