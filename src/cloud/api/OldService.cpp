/*
 * Builds the requests of the older account API as CallSpecs for CloudCall, which sends each with
 * its own client and companion and completes the returned task once. The password operations
 * encrypt through runWithSecrets first and send nothing if encryption fails. Many of these use
 * form bodies (isJson false), and several fill fields with empty strings or with the desktop's
 * client id and name from DesktopInfoUtil.
 */
#include "cloud/api/OldService.h"

#include "core/device/DesktopInfoUtil.h"

// Errors are not shown, so a failed logout stays silent; the loading indicator still appears.
QCoro::Task<UntypedResponse> OldService::logout() {
    return CloudCall::run<QJsonValue>({.method = Method::GET,
                                       .path = QStringLiteral("/cloud-api/cloud/user/logout"),
                                       .isJson = false,
                                       .showError = false});
}

QCoro::Task<UntypedResponse> OldService::getSecurity() {
    return CloudCall::run<QJsonValue>({.method = Method::GET,
                                       .path = QStringLiteral("/cloud-api/cloud/user/security"),
                                       .isJson = false,
                                       .showLoading = false});
}

// A JSON request with no loading indicator; errors are shown.
QCoro::Task<UntypedResponse> OldService::getTrushtedDevices() {
    return CloudCall::run<QJsonValue>(
        {.method = Method::GET,
         .path = QStringLiteral("/cloud-api/cloud/trusted/getDevices"),
         .showLoading = false});
}

// The body lambda reads name by reference and runs before runWithSecrets returns; encrypted[0] is
// the encrypted password.
QCoro::Task<UntypedResponse> OldService::authenticationPassword(QString password,
                                                                std::optional<QString> name) {
    return CloudCall::runWithSecrets<QJsonValue>(
        {.method = Method::POST, .path = QStringLiteral("/cloud-api/cloud/auth/authentication")},
        {password}, [&](const QStringList& encrypted) {
            ParamMap body;
            body.add("name", name)
                .add("deviceId", DesktopInfoUtil::clientId())
                .add("password", encrypted[0]);
            body.removeNulls();
            return body;
        });
}

// Secrets are encrypted in order: encrypted[0] is the password and encrypted[1] the repeat, sent
// under the lowercase key repassword. The lambda needs no captures because it uses only the
// encrypted list.
QCoro::Task<UntypedResponse> OldService::modifyPassword(QString password, QString rePassword) {
    return CloudCall::runWithSecrets<QJsonValue>(
        {.method = Method::POST, .path = QStringLiteral("/cloud-api/cloud/user/password")},
        {password, rePassword}, [](const QStringList& encrypted) {
            return ParamMap().add("password", encrypted[0]).add("repassword", encrypted[1]);
        });
}

QCoro::Task<UntypedResponse> OldService::sendEmail(QString email, QString username) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::POST,
         .path = QStringLiteral("/cloud-api/cloud/send/email"),
         .isJson = false,
         .body = ParamMap().add("email", email).add("username", username)});
}

QCoro::Task<UntypedResponse> OldService::deleteUserSendEmail(QString email) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::POST,
         .path = QStringLiteral("/cloud-api/cloud/user/delete/send-email"),
         .isJson = false,
         .body = ParamMap().add("email", email)});
}

// An absent email is sent as an empty string rather than left out, and phone is always an empty
// string; no removeNulls runs on this body.
QCoro::Task<UntypedResponse>
OldService::authCheckSecurity(QString code, std::optional<QString> email, QString token) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::POST,
         .path = QStringLiteral("/cloud-api/cloud/auth/checkSecurity"),
         .body = ParamMap()
                     .add("code", code)
                     .add("token", token)
                     .add("phone", "")
                     .add("email", email.value_or(QString()))});
}

// password is sent as an empty string in a form body.
QCoro::Task<UntypedResponse> OldService::modifyEmail(QString email, QString emailcode) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::POST,
         .path = QStringLiteral("/cloud-api/cloud/user/email"),
         .isJson = false,
         .body = ParamMap().add("email", email).add("emailcode", emailcode).add("password", "")});
}

// The e-mail goes in the query of a POST without a body.
QCoro::Task<UntypedResponse> OldService::userSendEmail(QString email) {
    return CloudCall::run<QJsonValue>({.method = Method::POST,
                                       .path = QStringLiteral("/cloud-api/cloud/user/send"),
                                       .query = ParamMap().add("email", email)});
}

// code falls back to an empty string, so it is always present; type, phone, email and an absent
// client name are handed to removeNulls, which runs after every add.
QCoro::Task<UntypedResponse> OldService::modifySecurity(QString status, std::optional<QString> code,
                                                        bool flag, std::optional<QString> type) {
    ParamMap body;
    body.add("code", code.value_or(QString()))
        .add("status", status)
        .add("type", type)
        .add("phone", std::optional<QString>())
        .add("email", std::optional<QString>())
        .add("name", DesktopInfoUtil::clientName())
        .add("flag", flag)
        .add("deviceId", DesktopInfoUtil::clientId());
    body.removeNulls();
    return CloudCall::run<QJsonValue>({.method = Method::PUT,
                                       .path = QStringLiteral("/cloud-api/cloud/user/security"),
                                       .isJson = false,
                                       .body = std::move(body)});
}

// DELETE with the id in the query string.
QCoro::Task<UntypedResponse> OldService::removeTrushtedDevices(QString id) {
    return CloudCall::run<QJsonValue>(
        {.method = Method::DELETE,
         .path = QStringLiteral("/cloud-api/cloud/trusted/removeDevices"),
         .query = ParamMap().add("id", id)});
}
