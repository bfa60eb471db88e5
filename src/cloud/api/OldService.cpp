#include "OldService.h"

#include "device/DesktopInfoUtil.h"

QCoro::Task<UntypedResponse> OldService::logout() {
    return CloudCall::run<QJsonValue>({Method::GET, QStringLiteral("/cloud-api/cloud/user/logout"),
                                       false, false, true, std::nullopt, std::nullopt,
                                       std::nullopt});
}

QCoro::Task<UntypedResponse> OldService::getSecurity() {
    return CloudCall::run<QJsonValue>({Method::GET,
                                       QStringLiteral("/cloud-api/cloud/user/security"), false,
                                       true, false, std::nullopt, std::nullopt, std::nullopt});
}

QCoro::Task<UntypedResponse> OldService::getTrushtedDevices() {
    return CloudCall::run<QJsonValue>({Method::GET,
                                       QStringLiteral("/cloud-api/cloud/trusted/getDevices"), true,
                                       true, false, std::nullopt, std::nullopt, std::nullopt});
}

QCoro::Task<UntypedResponse> OldService::authenticationPassword(QString password,
                                                                std::optional<QString> name) {
    CallSpec spec{Method::POST, QStringLiteral("/cloud-api/cloud/auth/authentication"),
                  true,         true,
                  true,         std::nullopt,
                  std::nullopt, std::nullopt};
    QString error;
    const std::optional<QString> encrypted = CloudCall::rsa(password, &error);
    if (!encrypted)
        return CloudCall::fail<QJsonValue>(std::move(spec), error);
    ParamMap body;
    body.add("name", name).add("deviceId", DesktopInfoUtil::clientId()).add("password", *encrypted);
    body.removeNulls();
    spec.body = std::move(body);
    return CloudCall::run<QJsonValue>(std::move(spec));
}

QCoro::Task<UntypedResponse> OldService::modifyPassword(QString password, QString rePassword) {
    CallSpec spec{Method::POST, QStringLiteral("/cloud-api/cloud/user/password"),
                  true,         true,
                  true,         std::nullopt,
                  std::nullopt, std::nullopt};
    QString error;
    const std::optional<QString> encrypted = CloudCall::rsa(password, &error);
    if (!encrypted)
        return CloudCall::fail<QJsonValue>(std::move(spec), error);
    const std::optional<QString> encryptedRepeat = CloudCall::rsa(rePassword, &error);
    if (!encryptedRepeat)
        return CloudCall::fail<QJsonValue>(std::move(spec), error);
    spec.body = ParamMap().add("password", *encrypted).add("repassword", *encryptedRepeat);
    return CloudCall::run<QJsonValue>(std::move(spec));
}

QCoro::Task<UntypedResponse> OldService::sendEmail(QString email, QString username) {
    return CloudCall::run<QJsonValue>(
        {Method::POST, QStringLiteral("/cloud-api/cloud/send/email"), false, true, true,
         ParamMap().add("email", email).add("username", username), std::nullopt, std::nullopt});
}

QCoro::Task<UntypedResponse> OldService::deleteUserSendEmail(QString email) {
    return CloudCall::run<QJsonValue>(
        {Method::POST, QStringLiteral("/cloud-api/cloud/user/delete/send-email"), false, true, true,
         ParamMap().add("email", email), std::nullopt, std::nullopt});
}

QCoro::Task<UntypedResponse>
OldService::authCheckSecurity(QString code, std::optional<QString> email, QString token) {
    return CloudCall::run<QJsonValue>(
        {Method::POST, QStringLiteral("/cloud-api/cloud/auth/checkSecurity"), true, true, true,
         ParamMap()
             .add("code", code)
             .add("token", token)
             .add("phone", "")
             .add("email", email.value_or(QString())),
         std::nullopt, std::nullopt});
}

QCoro::Task<UntypedResponse> OldService::modifyEmail(QString email, QString emailcode) {
    return CloudCall::run<QJsonValue>(
        {Method::POST, QStringLiteral("/cloud-api/cloud/user/email"), false, true, true,
         ParamMap().add("email", email).add("emailcode", emailcode).add("password", ""),
         std::nullopt, std::nullopt});
}

QCoro::Task<UntypedResponse> OldService::userSendEmail(QString email) {
    return CloudCall::run<QJsonValue>({Method::POST, QStringLiteral("/cloud-api/cloud/user/send"),
                                       true, true, true, std::nullopt,
                                       ParamMap().add("email", email), std::nullopt});
}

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
    return CloudCall::run<QJsonValue>({Method::PUT,
                                       QStringLiteral("/cloud-api/cloud/user/security"), false,
                                       true, true, std::move(body), std::nullopt, std::nullopt});
}

QCoro::Task<UntypedResponse> OldService::removeTrushtedDevices(QString id) {
    return CloudCall::run<QJsonValue>(
        {Method::DELETE, QStringLiteral("/cloud-api/cloud/trusted/removeDevices"), true, true, true,
         std::nullopt, ParamMap().add("id", id), std::nullopt});
}
