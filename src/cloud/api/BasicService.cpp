#include "BasicService.h"

#include "OrderedJson.h"
#include "device/DesktopInfoUtil.h"

QCoro::Task<BaseResponse<bool>> BasicService::getAuthorizeStatus(bool showError, bool showLoading) {
    return CloudCall::run<bool>({Method::GET,
                                 QStringLiteral("/cloud-basic/cloud/v2/user/isAuthorize"), false,
                                 showError, showLoading, std::nullopt, std::nullopt, std::nullopt});
}

QCoro::Task<BaseResponse<UserInfoM>> BasicService::getUserInfo() {
    return CloudCall::run<UserInfoM>({Method::GET, QStringLiteral("/cloud-basic/cloud/v2/user"),
                                      true, true, false, std::nullopt, std::nullopt, std::nullopt});
}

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
    return CloudCall::run<QJsonValue>({Method::POST,
                                       QStringLiteral("/cloud-basic/cloud/v2/user/check"), true,
                                       true, true, std::move(body), std::nullopt, std::nullopt});
}

QCoro::Task<UntypedResponse> BasicService::login(QString name, QString password) {
    CallSpec spec{Method::POST, QStringLiteral("/cloud-basic/cloud/v2/auth/login"),
                  false,        true,
                  true,         std::nullopt,
                  std::nullopt, std::nullopt};
    QString error;
    const std::optional<QString> encrypted = CloudCall::rsa(password, &error);
    if (!encrypted)
        return CloudCall::fail<QJsonValue>(std::move(spec), error);
    ParamMap body;
    body.add("name", name)
        .add("password", *encrypted)
        .add("deviceId", DesktopInfoUtil::clientId())
        .add("loginType", "kvm");
    body.removeNulls();
    spec.body = std::move(body);
    return CloudCall::run<QJsonValue>(std::move(spec));
}

QCoro::Task<UntypedResponse> BasicService::registerUser(QString email, QString verificationCode,
                                                        QString name, QString password,
                                                        QString region, QString rePassword) {
    CallSpec spec{Method::POST, QStringLiteral("/cloud-basic/cloud/v2/user/register"),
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
    ParamMap body;
    body.add("name", name)
        .add("password", *encrypted)
        .add("rePassword", *encryptedRepeat)
        .add("email", email)
        .add("verificationCode", verificationCode)
        .add("phone", "")
        .add("phonecode", "")
        .add("region", region);
    body.removeNulls();
    spec.body = std::move(body);
    return CloudCall::run<QJsonValue>(std::move(spec));
}

QCoro::Task<UntypedResponse> BasicService::sendEmailCode(QString email) {
    return CloudCall::run<QJsonValue>(
        {Method::POST, QStringLiteral("/cloud-basic/cloud/v2/user/auth/send"), false, true, true,
         ParamMap().add("email", email), std::nullopt, std::nullopt});
}

QCoro::Task<UntypedResponse> BasicService::resetPasswordByEmail(QString email) {
    return CloudCall::run<QJsonValue>(
        {Method::POST, QStringLiteral("/cloud-basic/cloud/v2/user/password/reset"), false, true,
         true, std::nullopt, ParamMap().add("email", email), std::nullopt});
}

QCoro::Task<UntypedResponse> BasicService::userCheckOriginalEmail(QString emailcode) {
    return CloudCall::run<QJsonValue>(
        {Method::POST, QStringLiteral("/cloud-api/cloud/user/original/email"), true, true, true,
         std::nullopt, ParamMap().add("emailcode", emailcode), KvmErrors::verifyCodeErrors()});
}

QCoro::Task<UntypedResponse> BasicService::userSendOriginalEmail(QString email) {
    return CloudCall::run<QJsonValue>(
        {Method::POST, QStringLiteral("/cloud-api/cloud/user/original/send"), true, true, true,
         std::nullopt, ParamMap().add("email", email), std::nullopt});
}
