#pragma once

#include "cloud/response/BaseResponse.h"
#include "cloud/ui/ErrorInfo.h"

#include <QList>
#include <optional>

// A cloud call's companion: the shared loading indicator while it runs and,
// when it fails, one error toast with a localized message (UserNotice).
class UIinterceptor {
public:
    explicit UIinterceptor(bool showError = true, bool showLoading = true,
                           QList<ErrorInfo> errors = {});
    virtual ~UIinterceptor() = default;

    bool showError = true;
    bool showLoading = true;
    QList<ErrorInfo> errors;

    void beforeRequest();
    // Runs first on completion; true: the failure is handled, no toast.
    virtual bool interceptorShowError(BaseResponseCore& result);
    // Closes the indicator and shows the error toast; gives the result back.
    BaseResponseCore& completeRequest(BaseResponseCore& result);

    // The last row of `list` with this code.
    static std::optional<ErrorInfo> findRow(const QList<ErrorInfo>& list, int code);
};
