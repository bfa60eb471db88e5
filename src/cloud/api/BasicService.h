/*
 * Declares the account operations; each returns a task that completes once with a BaseResponse,
 * typed where the reply has a known payload (bool, UserInfoM) and a plain decoded JSON value
 * otherwise.
 */
#pragma once

#include "cloud/api/CloudCall.h"
#include "models/UserInfoM.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The current account API ("/cloud-basic/cloud/v2") and two e-mail checks.
class BasicService {
public:
    // Both flags default to true: errors are shown and loading is indicated.
    QCoro::Task<BaseResponse<bool>> getAuthorizeStatus(bool showError = true,
                                                       bool showLoading = true);
    QCoro::Task<BaseResponse<UserInfoM>> getUserInfo();
    // email may be absent, in which case it reaches removeNulls without a value.
    QCoro::Task<UntypedResponse> authCheck2FA(QString code, std::optional<QString> email, bool flag,
                                              QString token);
    QCoro::Task<UntypedResponse> login(QString name, QString password);
    // The cloud's "register" (a reserved word in C++).
    QCoro::Task<UntypedResponse> registerUser(QString email, QString verificationCode, QString name,
                                              QString password, QString region, QString rePassword);
    QCoro::Task<UntypedResponse> sendEmailCode(QString email);
    QCoro::Task<UntypedResponse> resetPasswordByEmail(QString email);
    QCoro::Task<UntypedResponse> userCheckOriginalEmail(QString emailcode);
    QCoro::Task<UntypedResponse> userSendOriginalEmail(QString email);
};
