/*
 * Overrides the completion hook to react to sign-in codes through the installed hooks, calling
 * each hook only if it is set. It always returns false, so UIinterceptor still shows its usual
 * error toast afterwards.
 */
#include "cloud/ui/KvmInterceptor.h"

#include "core/storage/AppGlobalData.h"
#include "core/util/UserNotice.h"
#include "l10n/S.h"

bool KvmInterceptor::interceptorShowError(BaseResponseCore& result) {
    const KvmInterceptorHooks& hooks = KvmInterceptorHooks::current();
    switch (result.code) {
    case kServiceUpdating:
        // For 9999 only the message is replaced, so the toast shows the updating tip unless the
        // code has a row in the error list.
        result.msg = S::current().account_updatingTip();
        break;
    case kInvalidToken:
    case kTokenInvalid:
    case kLoginElsewhere: {
        // The token counts as cached only when it is present and not empty. Otherwise there is no
        // sign-out and no notice, but the console is still closed.
        const bool tokenCached =
            AppGlobalData::cloudToken().has_value() && !AppGlobalData::cloudToken()->isEmpty();
        if (tokenCached) {
            if (hooks.logOutHook)
                hooks.logOutHook();
            // This notice comes in addition to the toast the base class shows after this hook
            // returns.
            UserNotice::current().showError(result.code == kLoginElsewhere
                                                ? S::current().account_loginElsewhere()
                                                : S::current().account_tokenInvalid());
        }
        if (hooks.closeConsoleHook)
            hooks.closeConsoleHook();
        break;
    }
    case kAuthTimeout:
        if (hooks.popUntilHook)
            hooks.popUntilHook(kHomeTabRoute);
        break;
    default:
        break;
    }
    return false;
}
