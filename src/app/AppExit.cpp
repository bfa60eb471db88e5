/*
 * Leaves the program through the hooks installed at the time of the call. A local sign-out comes
 * first; if it fails, the error is logged and the exit may stop there. Otherwise the window is
 * hidden, pending work is ended, and the process exits with code 0.
 */
#include "AppExit.h"

#include "NetworkAccess.h"
#include "log/LogData.h"
#include "storage/StorageTool.h"

#include <QWidget>

// Gives none when the stored sign-in was removed, else a short error text for the caller to log.
QCoro::Task<std::optional<QString>> AppExitHooks::clearStoredSignIn() {
    if (StorageTool::clearSignedInState())
        co_return std::nullopt;
    co_return QStringLiteral("the stored sign-in could not be removed");
}

QCoro::Task<> AppExitHooks::cancelCloudRequests() {
    NetworkAccess::cancelCurrentThreadRequests();
    co_return;
}

void AppExit::exitProcess(int code) {
    // With no exit hook installed, nothing happens and the process keeps running.
    if (const auto& exit = AppExitHooks::current().exitProcess)
        exit(code);
}

QCoro::Task<bool> AppExit::signOutAndExit(QPointer<QWidget> window, bool keepRunningOnFailure) {
    // Copies: each step's work lives on in this frame even when other hooks are installed.
    const AppExitHooks hooks = AppExitHooks::current();
    const std::optional<QString> error = co_await hooks.signOutLocally();
    if (error) {
        LogData::addLog(QStringLiteral("close error: ") + *error, LogType::other);
        if (keepRunningOnFailure)
            co_return false;
    }
    if (window)
        window->hide();
    // This step is optional and is skipped when no hook is installed.
    if (hooks.endPendingWork) {
        QCoro::Task<> ending = hooks.endPendingWork();
        co_await std::move(ending);
    }
    exitProcess(0);
    co_return true;
}
