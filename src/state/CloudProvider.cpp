#include "state/CloudProvider.h"

#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "core/log/LogData.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/StorageTool.h"
#include "state/NetworkProvider.h"
#include "state/Providers.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <chrono>
#include <exception>

namespace {

bool tokenCached() {
    return AppGlobalData::cloudToken().has_value() && !AppGlobalData::cloudToken()->isEmpty();
}

} // namespace

CloudProvider::CloudProvider(CloudProviderTimings timings, QObject* parent)
    : QObject(parent), _timings(timings), _isLogin(tokenCached()) {
    // Only the start-up cache and the preference store: no notification, no cloud call.
    if (_isLogin)
        _userInfo = StorageTool::getUserInfo();
}

CloudProvider& CloudProvider::provider() {
    return Providers::get<CloudProvider>();
}

QCoro::Task<> CloudProvider::logIn(QString password, QString token, QString userName) {
    QPointer<CloudProvider> self(this);
    StorageTool::saveCloudPwd(std::nullopt);
    AppGlobalData::updateCloudToken(token);
    if (_isRememberPwd)
        StorageTool::saveCloudPwd(password);
    StorageTool::saveCloudUsername(userName);
    if (const auto& routeHook = CloudProviderHooks::current().routeHook)
        routeHook(true);
    co_await setIsLogin(true);
    if (!self)
        co_return;
    emit changed();
}

QCoro::Task<> CloudProvider::logOut(bool isByUser) {
    QPointer<CloudProvider> self(this);
    if (_signingOut) {
        // A rejected token is reported by every request that was under way: sign out once.
        co_await qCoro(this, &CloudProvider::signOutFinished);
        co_return;
    }
    _signingOut = true;
    if (isByUser) {
        // The console's teardown tells the cloud to release the network, which
        // needs the token the cloud logout ends: so it goes first.
        co_await _closeConsole();
        if (!self)
            co_return;
        // Its result does not matter: the local sign-out follows in any case.
        co_await ServiceHost::get<Tessaro>().logout();
        if (!self)
            co_return;
    }
    co_await cleanUp();
    if (!self)
        co_return;
    if (const auto& routeHook = CloudProviderHooks::current().routeHook)
        routeHook(false);
    co_await setIsLogin(false);
    if (!self)
        co_return;
    _signingOut = false;
    emit changed();
    emit signOutFinished();
}

QCoro::Task<std::optional<QString>> CloudProvider::cleanUp() {
    QPointer<CloudProvider> self(this);
    if (_cleaningUp) {
        co_await qCoro(this, &CloudProvider::cleanUpFinished);
        co_return self ? _lastCleanUpError : std::nullopt;
    }
    _cleaningUp = true;
    // The console goes first: its teardown asks the cloud to disconnect the network, which
    // needs the token that is removed below.
    co_await _closeConsole();
    if (!self)
        co_return std::nullopt;

    std::optional<QString> error;
    if (!StorageTool::clearSignedInState())
        error = QStringLiteral("the stored sign-in could not be removed");
    _userInfo.reset();
    // The next account must not see this one's devices.
    Providers::get<NetworkProvider>().clearDeviceList();

    _lastCleanUpError = error;
    _cleaningUp = false;
    emit cleanUpFinished();
    co_return error;
}

QCoro::Task<> CloudProvider::_closeConsole() {
    // A copy: the hook's work lives on in this frame even when other hooks are installed.
    const std::function<QCoro::Task<>()> closeConsoleHook =
        CloudProviderHooks::current().closeConsoleHook;
    if (!closeConsoleHook)
        co_return;
    try {
        QCoro::Task<> closing = closeConsoleHook();
        co_await std::move(closing);
    } catch (const std::exception& e) {
        // The sign-out goes on: the stored sign-in must not outlive a failed teardown.
        LogData::addLog(QStringLiteral("[CloudProvider]---> closing the console failed: ") +
                            QString::fromLocal8Bit(e.what()),
                        LogType::other);
    } catch (...) {
        LogData::addLog(QStringLiteral("[CloudProvider]---> closing the console failed"),
                        LogType::other);
    }
}

QCoro::Task<> CloudProvider::setIsLogin(bool value) {
    QPointer<CloudProvider> self(this);
    const WorkTicket ticket = _work.ticket();
    _isLogin = value;
    if (const auto& windowOpacityHook = CloudProviderHooks::current().windowOpacityHook)
        windowOpacityHook(0.0);
    const std::chrono::milliseconds fadeOut(_timings.fadeOutMs);
    const std::chrono::milliseconds fadeInDelay(_timings.fadeInDelayMs);
    const bool fadedOut = co_await ticket.sleep(fadeOut);
    if (!self || !fadedOut)
        co_return;
    // A copy: the hook's work lives on in this frame even when other hooks are installed.
    if (const std::function<QCoro::Task<>(bool)> windowSwitchHook =
            CloudProviderHooks::current().windowSwitchHook) {
        QCoro::Task<> switching = windowSwitchHook(value);
        co_await std::move(switching);
    }
    if (!self)
        co_return;
    const bool waited = co_await ticket.sleep(fadeInDelay);
    if (!self || !waited)
        co_return;
    if (const auto& windowOpacityHook = CloudProviderHooks::current().windowOpacityHook)
        windowOpacityHook(1.0);
    emit changed();
}

void CloudProvider::getUserInfo() {
    _fetchUserInfo();
}

QCoro::Task<> CloudProvider::_fetchUserInfo() {
    QPointer<CloudProvider> self(this);
    const std::optional<QString> token = AppGlobalData::cloudToken();
    const BaseResponse<UserInfoM> result = co_await ServiceHost::get<Tessaro>().getUserInfo();
    if (!self || !result.successed() || !result.data)
        co_return;
    // A reply that arrives after a sign-out (or a new sign-in) belongs to no one now.
    if (AppGlobalData::cloudToken() != token || !tokenCached())
        co_return;
    _userInfo = result.data;
    StorageTool::saveUserInfo(&*_userInfo);
    emit changed();
}

void CloudProvider::setIsRememberPwd(bool value) {
    _isRememberPwd = value;
    emit changed();
}

QCoro::Task<bool> CloudProvider::endPendingWork(int limitMs) {
    _work.cancelAll();
    QCoro::Task<bool> ending = _work.drained(limitMs);
    co_return co_await std::move(ending);
}
