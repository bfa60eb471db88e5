/*
 * Runs the program's end: a local sign-out held to a time limit, then the caller's step, hiding
 * the window, ending pending work and the exit, each taken from the installed AppExitHooks.
 * signOutInTime starts the sign-out in a detached coroutine that reports through a shared latch
 * and result. This lets the waiting side give up without cancelling the sign-out. When both limits
 * pass, the stored sign-in is cleared directly.
 */
#include "desktop/AppExit.h"

#include "cloud/http/NetworkAccess.h"
#include "core/latency/OneShotLatch.h"
#include "core/log/LogData.h"
#include "core/storage/StorageTool.h"
#include "core/util/SignalWait.h"

#include <QWidget>
#include <memory>

namespace {
// Past this the sign-out's waits are cut short, so that the end comes
// whatever hangs; its last steps then get the second limit.
constexpr int kSignOutLimitMs = 5000;
// A hung sign-out costs at most 5000 ms of waiting, then up to 3000 ms more once endPendingWork
// has completed.
constexpr int kAfterCutLimitMs = 3000;
} // namespace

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
    if (const auto& exit = AppExitHooks::current().exitProcess)
        exit(code);
}

QCoro::Task<std::optional<QString>> AppExit::signOutInTime() {
    // Copies: each step's work lives on in this frame even when other hooks are installed.
    const AppExitHooks hooks = AppExitHooks::current();
    auto done = std::make_shared<OneShotLatch>();
    auto outcome = std::make_shared<std::optional<QString>>();
    // The lambda takes its values as parameters so they live in the coroutine frame, not in a
    // closure destroyed at the end of this statement. The shared pointers keep the latch and
    // result alive if this frame finishes first.
    [](AppExitHooks::SignOut signOut, std::shared_ptr<OneShotLatch> latch,
       std::shared_ptr<std::optional<QString>> result) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> signingOut = signOut();
        *result = co_await std::move(signingOut);
        latch->open();
    }(hooks.signOutLocally, done, outcome);
    // The sign-out may already have completed synchronously, so the latch is checked before
    // waiting for its signal.
    if (!done->isOpen())
        co_await signal_wait::next(done.get(), &OneShotLatch::opened, kSignOutLimitMs);
    if (!done->isOpen() && hooks.endPendingWork) {
        LogData::addLog(QStringLiteral("close: the sign-out takes too long; its waits end now"),
                        LogType::other);
        QCoro::Task<> ending = hooks.endPendingWork();
        co_await std::move(ending);
        if (!done->isOpen())
            co_await signal_wait::next(done.get(), &OneShotLatch::opened, kAfterCutLimitMs);
    }
    if (!done->isOpen()) {
        // The process ends signed out, whatever still hangs.
        co_return co_await AppExitHooks::clearStoredSignIn();
    }
    co_return *outcome;
}

QCoro::Task<bool> AppExit::signOutAndExit(QPointer<QWidget> window, bool keepRunningOnFailure,
                                          std::function<void()> afterSignOut) {
    const AppExitHooks hooks = AppExitHooks::current();
    const std::optional<QString> error = co_await signOutInTime();
    if (error) {
        LogData::addLog(QStringLiteral("close error: ") + *error, LogType::other);
        if (keepRunningOnFailure)
            co_return false;
    }
    if (afterSignOut)
        afterSignOut();
    if (window)
        window->hide();
    if (hooks.endPendingWork) {
        QCoro::Task<> ending = hooks.endPendingWork();
        co_await std::move(ending);
    }
    exitProcess(0);
    co_return true;
}
