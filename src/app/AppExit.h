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

    // Signs out, hides the window (when there is one), ends the pending work and
    // ends with code 0.
    // A failed sign-out is logged as "close error: " + the error; then
    // keepRunningOnFailure decides whether the process stays.  Gives whether
    // the exit was asked for.
    static QCoro::Task<bool> signOutAndExit(QPointer<QWidget> window, bool keepRunningOnFailure);
};
