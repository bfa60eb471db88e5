#include "AppExit.h"

#include "NetworkAccess.h"
#include "log/LogData.h"
#include "storage/StorageTool.h"

#include <QCoreApplication>
#include <QWidget>

namespace {
QCoro::Task<std::optional<QString>> clearStoredSignIn() {
    if (StorageTool::clearSignedInState())
        co_return std::nullopt;
    co_return QStringLiteral("the stored sign-in could not be removed");
}

void exitEventLoop(int code) {
    QCoreApplication::exit(code);
}

QCoro::Task<> cancelCloudRequests() {
    NetworkAccess::cancelCurrentThreadRequests();
    co_return;
}
} // namespace

AppExit::SignOut AppExit::signOutLocally = clearStoredSignIn;
AppExit::Exit AppExit::exitProcess = exitEventLoop;
AppExit::EndPending AppExit::endPendingWork = cancelCloudRequests;

void AppExit::restoreDefaults() {
    signOutLocally = clearStoredSignIn;
    exitProcess = exitEventLoop;
    endPendingWork = cancelCloudRequests;
}

QCoro::Task<bool> AppExit::signOutAndExit(QPointer<QWidget> window, bool keepRunningOnFailure) {
    const std::optional<QString> error = co_await signOutLocally();
    if (error) {
        LogData::addLog(QStringLiteral("close error: ") + *error, LogType::other);
        if (keepRunningOnFailure)
            co_return false;
    }
    if (window)
        window->hide();
    if (endPendingWork) {
        QCoro::Task<> ending = endPendingWork();
        co_await std::move(ending);
    }
    exitProcess(0);
    co_return true;
}
