#pragma once

#include "core/util/Installable.h"
#include "core/util/OwnedWork.h"
#include "models/UserInfoM.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The window, page and console sides of a sign-in change, which the interface's composition
// installs; an empty hook is skipped.
struct CloudProviderHooks : Installable<CloudProviderHooks> {
    // Switches the window to the signed-in (true) or signed-out geometry; completes when the
    // window has its new geometry (WindowUtil::switchToMainWindow / switchToLoginWindow).
    std::function<QCoro::Task<>(bool signedIn)> windowSwitchHook;
    // Sets the window's opacity (0 hides it around the geometry switch, 1 shows it again).
    std::function<void(double opacity)> windowOpacityHook;
    // Replaces the whole page stack: the tab page as the route "HomeTab" (true) or the start
    // page (false).  Not awaited.
    std::function<void(bool signedIn)> routeHook;
    // Closes an open console window and takes its tunnel down (WebViewManager::cleanup with
    // false).  It must complete only after the cloud has been asked to disconnect the network
    // (NetworkProvider::disconnectNetwork): the token is removed right after it.
    std::function<QCoro::Task<>()> closeConsoleHook;
};

// The window is hidden this long before the geometry switch and shown again this long
// after it; tests shorten both.
struct CloudProviderTimings {
    int fadeOutMs = 200;
    int fadeInDelayMs = 100;
};

// The cloud account: who is signed in, whether the window is in the signed-in geometry and
// whether the password is to be remembered.  The only place where signing in and out
// changes what is stored, the page stack and the window.  The window, page and console
// sides are reached through CloudProviderHooks.
class CloudProvider : public QObject {
    Q_OBJECT
public:
    explicit CloudProvider(CloudProviderTimings timings = {}, QObject* parent = nullptr);

    // The holder of the application-wide context.
    static CloudProvider& provider();

    const std::optional<UserInfoM>& userInfo() const { return _userInfo; }
    bool isLogin() const { return _isLogin; }
    bool isRememberPwd() const { return _isRememberPwd; }
    // A sign-out (logOut) is running.
    bool isSigningOut() const { return _signingOut; }

    // Stores the new sign-in (token, the password only when it is to be remembered, the user
    // name), shows the tab page and switches to the signed-in window, then notifies.
    QCoro::Task<> logIn(QString password, QString token, QString userName);
    // Ends the sign-in (with the cloud's logout when the user asked for it), shows the start
    // page and switches to the signed-out window, then notifies.  A call made while a
    // sign-out runs starts none of its own and completes with the running one.
    QCoro::Task<> logOut(bool isByUser = false);
    // The local sign-out: closes the console (the cloud is asked to disconnect while the token
    // is still valid), then removes the token, the user record, the device token and the
    // cached device list.  The remembered password and the user name stay; isLogin and the
    // window are left as they are and nothing is notified.  Completes with none, or with the
    // reason when a stored trace could not be removed.
    QCoro::Task<std::optional<QString>> cleanUp();
    // Hides the window, switches its geometry, shows it again, then notifies.
    QCoro::Task<> setIsLogin(bool value);
    // Requests the user record without waiting; on success it is stored and published.
    void getUserInfo();
    void setIsRememberPwd(bool value);

    // The program's end: the waits of this holder's work are cut short; completes once
    // that work has ended, or after limitMs, true then.
    QCoro::Task<bool> endPendingWork(int limitMs);

signals:
    void changed();
    // Internal: the running sign-out or clean-up has finished.
    void signOutFinished();
    void cleanUpFinished();

private:
    QCoro::Task<> _fetchUserInfo();
    QCoro::Task<> _closeConsole();

    const CloudProviderTimings _timings;
    std::optional<UserInfoM> _userInfo;
    bool _isLogin = false;
    bool _isRememberPwd = false;
    bool _signingOut = false;
    bool _cleaningUp = false;
    std::optional<QString> _lastCleanUpError;
    // The fade has no use once this holder is gone: its end cuts the waits short.
    WorkOwner _work;
};
