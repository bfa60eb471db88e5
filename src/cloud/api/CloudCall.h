#pragma once

#include "cloud/http/KvmDio.h"
#include "cloud/http/Method.h"
#include "cloud/http/ParamMap.h"
#include "cloud/response/BaseResponse.h"
#include "cloud/ui/ErrorInfo.h"
#include "cloud/ui/KvmErrors.h"
#include "cloud/ui/KvmInterceptor.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// An operation's result when it asks for no payload type: "info" as decoded.
using UntypedResponse = BaseResponse<QJsonValue>;

// One cloud operation as the facade describes it; written with designated
// initializers, naming only what differs from these defaults.
struct CallSpec {
    Method method = Method::GET;
    QString path;
    bool isJson = true;
    bool showError = true;
    bool showLoading = true;
    std::optional<ParamMap> body;
    std::optional<ParamMap> query;
    std::optional<QList<ErrorInfo>> errors; // none: KvmErrors::allErrors
};

// Runs one operation with its own client and companion.
class CloudCall {
public:
    template <typename T> static QCoro::Task<BaseResponse<T>> run(CallSpec call);

    // Encrypts each secret with the cloud's RSA key, in order, then runs the
    // operation with the body makeBody builds from the encrypted texts.  A
    // secret that cannot be taken fails the operation before anything is sent.
    template <typename T, typename MakeBody>
    static QCoro::Task<BaseResponse<T>> runWithSecrets(CallSpec call, const QStringList& secrets,
                                                       MakeBody&& makeBody);

private:
    // Completes at once with a failure of kind other (a step before sending,
    // such as the RSA encryption, failed); the companion still shows it.
    template <typename T> static QCoro::Task<BaseResponse<T>> fail(CallSpec call, QString reason);

    // RSAUtil::encrypt; the reason in *error when the text cannot be taken.
    static std::optional<QString> rsa(const QString& text, QString* error);

    static std::shared_ptr<KvmInterceptor> companion(const CallSpec& call) {
        return std::make_shared<KvmInterceptor>(call.showError, call.showLoading,
                                                call.errors.value_or(KvmErrors::allErrors()));
    }
};

template <typename T> QCoro::Task<BaseResponse<T>> CloudCall::run(CallSpec call) {
    KvmDio dio(call.isJson);
    std::shared_ptr<KvmInterceptor> ui = companion(call);
    switch (call.method) {
    case Method::GET:
        co_return co_await dio.get<T>(call.path, std::move(call.query), ui);
    case Method::POST:
        co_return co_await dio.post<T>(call.path, ui, std::move(call.body), std::move(call.query));
    case Method::PUT:
        co_return co_await dio.put<T>(call.path, std::move(call.body), ui);
    case Method::DELETE:
        co_return co_await dio.del<T>(call.path, std::move(call.query), ui);
    }
    co_return dio.failWithoutSending<T>(TransportFailure::other(TransportFailure::kNoResponse),
                                        ui.get());
}

template <typename T> QCoro::Task<BaseResponse<T>> CloudCall::fail(CallSpec call, QString reason) {
    KvmDio dio(call.isJson);
    std::shared_ptr<KvmInterceptor> ui = companion(call);
    co_return dio.failWithoutSending<T>(TransportFailure::other(std::move(reason)), ui.get());
}

template <typename T, typename MakeBody>
QCoro::Task<BaseResponse<T>> CloudCall::runWithSecrets(CallSpec call, const QStringList& secrets,
                                                       MakeBody&& makeBody) {
    QStringList encrypted;
    for (const QString& secret : secrets) {
        QString error;
        std::optional<QString> text = rsa(secret, &error);
        if (!text)
            return fail<T>(std::move(call), error);
        encrypted.append(*std::move(text));
    }
    call.body = std::forward<MakeBody>(makeBody)(encrypted);
    return run<T>(std::move(call));
}
