/*
 * Declares the older account operations; every one returns a task that completes once with the
 * decoded JSON of the reply, with no typed payload.
 */
#pragma once

#include "cloud/api/CloudCall.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// The older account API ("/cloud-api/cloud").
class OldService {
public:
    // Runs without an error display.
    QCoro::Task<UntypedResponse> logout();
    QCoro::Task<UntypedResponse> getSecurity();
    QCoro::Task<UntypedResponse> getTrushtedDevices();
    // name: absent leaves the member out.
    QCoro::Task<UntypedResponse> authenticationPassword(QString password,
                                                        std::optional<QString> name);
    // Both texts are RSA-encrypted before the request is sent.
    QCoro::Task<UntypedResponse> modifyPassword(QString password, QString rePassword);
    QCoro::Task<UntypedResponse> sendEmail(QString email, QString username);
    QCoro::Task<UntypedResponse> deleteUserSendEmail(QString email);
    // An absent email is sent as an empty string.
    QCoro::Task<UntypedResponse> authCheckSecurity(QString code, std::optional<QString> email,
                                                   QString token);
    QCoro::Task<UntypedResponse> modifyEmail(QString email, QString emailcode);
    QCoro::Task<UntypedResponse> userSendEmail(QString email);
    // Defaults: no code (sent as an empty string), flag true, and no type (handed to removeNulls).
    QCoro::Task<UntypedResponse> modifySecurity(QString status,
                                                std::optional<QString> code = std::nullopt,
                                                bool flag = true,
                                                std::optional<QString> type = std::nullopt);
    QCoro::Task<UntypedResponse> removeTrushtedDevices(QString id);
};
