#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// How the program leaves: the local sign-out, then the end of the process.
// Both steps are replaceable: the account state holder installs its own
// sign-out, tests install an exit that keeps their process alive.
class AppExit {
public:
    // Completes with none on success, else the error's text.
    using SignOut = std::function<QCoro::Task<std::optional<QString>>()>;
    using Exit = std::function<void(int code)>;

    // Defaults to StorageTool::clearSignedInState.
    static SignOut signOutLocally;
    // Defaults to QCoreApplication::exit.
    static Exit exitProcess;
    // Ends the work still under way (waits cut short, requests in flight
    // cancelled) before the exit; defaults to the cloud requests of this thread.
    using EndPending = std::function<QCoro::Task<>()>;
    static EndPending endPendingWork;

    static void restoreDefaults();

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
