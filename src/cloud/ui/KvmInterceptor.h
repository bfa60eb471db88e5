#pragma once

#include "cloud/ui/UIinterceptor.h"
#include "core/util/Installable.h"

#include <QString>
#include <functional>

// What the codes that concern the whole sign-in start; the application's
// composition installs it.
struct KvmInterceptorHooks : Installable<KvmInterceptorHooks> {
    // A rejected token while one is cached: sign out (not asked for by the
    // user), started without waiting.
    std::function<void()> logOutHook;
    // A rejected token, cached or not: close the console and take the tunnel
    // down, started without waiting.
    std::function<void()> closeConsoleHook;
    // An expired authorization: back on the root navigator to this route.
    std::function<void(const QString& routeName)> popUntilHook;
};

// The cloud calls' companion: reacts first to the codes that concern the
// whole sign-in, through KvmInterceptorHooks.
class KvmInterceptor : public UIinterceptor {
public:
    using UIinterceptor::UIinterceptor;

    static constexpr int kServiceUpdating = 9999;
    static constexpr int kInvalidToken = -1002;
    static constexpr int kTokenInvalid = 10000002;
    static constexpr int kLoginElsewhere = -1010;
    static constexpr int kAuthTimeout = -1023;

    static inline const QString kHomeTabRoute = QStringLiteral("HomeTab");

    bool interceptorShowError(BaseResponseCore& result) override;
};
