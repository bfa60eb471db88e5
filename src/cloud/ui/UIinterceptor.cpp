/*
 * beforeRequest opens the shared loading indicator. completeRequest then runs the hook, closes the
 * indicator, and shows at most one error toast. The toast uses the matching error row's message if
 * one exists, and otherwise the result's own message.
 */
#include "cloud/ui/UIinterceptor.h"

#include "core/util/UserNotice.h"

UIinterceptor::UIinterceptor(bool showError_, bool showLoading_, QList<ErrorInfo> errors_)
    : showError(showError_), showLoading(showLoading_), errors(std::move(errors_)) {}

void UIinterceptor::beforeRequest() {
    if (showLoading)
        UserNotice::current().showLoading();
}

bool UIinterceptor::interceptorShowError(BaseResponseCore&) {
    return false;
}

std::optional<ErrorInfo> UIinterceptor::findRow(const QList<ErrorInfo>& list, int code) {
    // The search runs from the end, so when a code appears twice the later row wins.
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        if (list.at(i).code == code)
            return list.at(i);
    return std::nullopt;
}

BaseResponseCore& UIinterceptor::completeRequest(BaseResponseCore& result) {
    // The hook runs first, so any message it rewrites is the one the toast shows.
    const bool handled = interceptorShowError(result);
    if (showLoading)
        UserNotice::current().closeLoading();
    const std::optional<ErrorInfo> row = findRow(errors, result.code);
    if (!showError || result.successed() || handled)
        return result;
    // A row's message takes precedence over result.msg. A cancelled call with no matching row
    // shows no toast, but one whose code has a row still does.
    if (row)
        UserNotice::current().showError(row->msg);
    else if (!(result.error && result.error->kind == TransportFailure::Kind::cancel))
        UserNotice::current().showError(result.msg);
    return result;
}
