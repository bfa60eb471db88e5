#include "KvmInterceptor.h"

#include "S.h"
#include "storage/AppGlobalData.h"
#include "util/UserNotice.h"

bool KvmInterceptor::interceptorShowError(BaseResponseCore& result) {
    switch (result.code) {
    case kServiceUpdating:
        result.msg = S::current().account_updatingTip();
        break;
    case kInvalidToken:
    case kTokenInvalid:
    case kLoginElsewhere: {
        const bool tokenCached =
            AppGlobalData::cloudToken.has_value() && !AppGlobalData::cloudToken->isEmpty();
        if (tokenCached) {
            if (logOutHook)
                logOutHook();
            UserNotice::current().showError(result.code == kLoginElsewhere
                                                ? S::current().account_loginElsewhere()
                                                : S::current().account_tokenInvalid());
        }
        if (closeConsoleHook)
            closeConsoleHook();
        break;
    }
    case kAuthTimeout:
        if (popUntilHook)
            popUntilHook(kHomeTabRoute);
        break;
    default:
        break;
    }
    return false;
}
