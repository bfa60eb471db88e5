/*
 * Builds each account request of the current API (and two e-mail checks) as a CallSpec and hands
 * it to CloudCall, which makes the client and the on-screen companion, sends the request and
 * completes the returned task once with the response. Operations that carry a password go through
 * CloudCall::runWithSecrets, which RSA-encrypts the secrets before the body lambda runs; the
 * others pass a ready body or query. Fields left out of a CallSpec keep its defaults: GET, JSON
 * body, errors and loading shown, and KvmErrors::allErrors.
 */
#include "cloud/api/BasicService.h"

#include "core/device/DesktopInfoUtil.h"
#include "models/OrderedJson.h"

// The caller's flags go straight to the companion, so a background check can run with neither an
// error display nor a loading indicator.
QCoro::Task<BaseResponse<bool>> BasicService::getAuthorizeStatus(bool showError, bool showLoading) {
    return CloudCall::run<bool>({.method = Method::GET,
                                 .path = QStringLiteral("/cloud-basic/cloud/v2/user/isAuthorize"),
                                 .isJson = false,
                                 .showError = showError,
                                 .showLoading = showLoading});
}

QCoro::Task<BaseResponse<UserInfoM>> BasicService::getUserInfo() {
    return CloudCall::run<UserInfoM>({.method = Method::GET,
                                      .path = QStringLiteral("/cloud-basic/cloud/v2/user"),
                                      .showLoading = false});
}

// deviceInfo is a nested object whose name is the client name, or an empty string when
// DesktopInfoUtil gives none; phone is added without a value and email may be absent, and both
// then pass through removeNulls.
QCoro::Task<UntypedResponse> BasicService::authCheck2FA(QString code, std::optional<QString> email,
                                                        bool flag, QString token) {
    ParamMap body;
    body.add("code", code)
        .add("token", token)
        .add("flag", flag)
        .add("phone", std::optional<QString>())
        .add("email", email)
        .add("loginDevice", "app")
        .add("deviceInfo",
             OrderedJson().add(QStringLiteral("name"),
                               QJsonValue(DesktopInfoUtil::clientName().value_or(QString()))));
    body.removeNulls();
    return CloudCall::run<QJsonValue>({.method = Method::POST,
                                       .path = QStringLiteral("/cloud-basic/cloud/v2/user/check"),
                                       .body = std::move(body)});
}

// The lambda captures by reference, and runWithSecrets calls it before returning, while name is
// still in scope; encrypted[0] is the encrypted password. isJson false makes this a form request
// rather than JSON.
QCoro::Task<UntypedResponse> BasicService::login(QString name, QString password) {
    return CloudCall::runWithSecrets<QJsonValue>(
        {.method = Method::POST,
         .path = QStringLiteral("/cloud-basic/cloud/v2/auth/login"),
         .isJson = false},
        {password}, [&](const QStringList& encrypted) {
            ParamMap body;
            body.add("name", name)
                .add("password", encrypted[0])
                .add("deviceId", DesktopInfoUtil::clientId())
                .add("loginType", "kvm");
            body.removeNulls();
            return body;
        });
}

// The two secrets are encrypted in order, so encrypted[0] is the password and encrypted[1] the
// repeat; if either cannot be encrypted, nothing is sent. phone and phonecode go as empty strings,
// not as missing values.
QCoro::Task<UntypedResponse> BasicService::registerUser(QString email, QString verificationCode,
                                                        QString name, QString password,
                                                        QString region, QString rePassword) {
    return CloudCall::runWithSecrets<QJsonValue>(
        {.method = Method::POST, .path = QStringLiteral("/cloud-basic/cloud/v2/user/register")},
        {password, rePassword}, [&](const QStringList& encrypted) {
            ParamMap body;
            body.add("name", name)
                .add("password", encrypted[0])
                .add("rePassword", encrypted[1])
                .add("email", email)
                .add("verificationCode", verificationCode)
                .add("phone", "")
                .add("phonecode", "")
                .add("region", region);
            body.removeNulls();
            return body;
        });
}

QCoro::Task<UntypedResponse> BasicService::sendEmailCode(QString email) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::POST,
         .path = QStringLiteral("/cloud-basic/cloud/v2/user/auth/send"),
         .isJson = false,
         .body = ParamMap().add("email", email)});
}

// The e-mail goes in the query string of a POST that carries no body.
QCoro::Task<UntypedResponse> BasicService::resetPasswordByEmail(QString email) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::POST,
         .path = QStringLiteral("/cloud-basic/cloud/v2/user/password/reset"),
         .isJson = false,
         .query = ParamMap().add("email", email)});
}

// The companion uses the verification-code error list in place of KvmErrors::allErrors.
QCoro::Task<UntypedResponse> BasicService::userCheckOriginalEmail(QString emailcode) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::POST,
         .path = QStringLiteral("/cloud-api/cloud/user/original/email"),
         .query = ParamMap().add("emailcode", emailcode),
         .errors = KvmErrors::verifyCodeErrors()});
}

QCoro::Task<UntypedResponse> BasicService::userSendOriginalEmail(QString email) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::POST,
         .path = QStringLiteral("/cloud-api/cloud/user/original/send"),
         .query = ParamMap().add("email", email)});
}
