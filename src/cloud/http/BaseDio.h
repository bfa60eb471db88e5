#pragma once

#include "cloud/http/HttpTimeouts.h"
#include "cloud/http/Interceptor.h"
#include "cloud/http/Method.h"
#include "cloud/http/ParamMap.h"
#include "cloud/http/RequestOptions.h"
#include "cloud/response/BaseResponse.h"
#include "cloud/response/KvmModelFactory.h"
#include "cloud/ui/UIinterceptor.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// The generic HTTP client wrapper.  Its one request routine never throws:
// every outcome becomes a BaseResponse, delivered exactly once, and the UI
// companion (when given) shows the loading indicator and the error toast.
class BaseDio {
public:
    BaseDio();
    virtual ~BaseDio();
    BaseDio(const BaseDio&) = delete;
    BaseDio& operator=(const BaseDio&) = delete;

    // GET: the parameters in the URL query and the same map as the body.
    template <typename T = QJsonValue>
    QCoro::Task<BaseResponse<T>> get(QString path,
                                     std::optional<ParamMap> queryParameters = std::nullopt,
                                     std::shared_ptr<UIinterceptor> uiInterceptor = nullptr) {
        return request<T>(std::move(path), queryParameters, Method::GET, queryParameters,
                          std::move(uiInterceptor));
    }
    template <typename T = QJsonValue>
    QCoro::Task<BaseResponse<T>> post(QString path, std::shared_ptr<UIinterceptor> uiInterceptor,
                                      std::optional<ParamMap> data = std::nullopt,
                                      std::optional<ParamMap> queryParameters = std::nullopt) {
        return request<T>(std::move(path), std::move(data), Method::POST,
                          std::move(queryParameters), std::move(uiInterceptor));
    }
    template <typename T = QJsonValue>
    QCoro::Task<BaseResponse<T>> put(QString path, std::optional<ParamMap> data,
                                     std::shared_ptr<UIinterceptor> uiInterceptor) {
        return request<T>(std::move(path), std::move(data), Method::PUT, std::nullopt,
                          std::move(uiInterceptor));
    }
    // DELETE: the parameters in the URL query, no body.
    template <typename T = QJsonValue>
    QCoro::Task<BaseResponse<T>> del(QString path, std::optional<ParamMap> queryParameters,
                                     std::shared_ptr<UIinterceptor> uiInterceptor) {
        return request<T>(std::move(path), std::nullopt, Method::DELETE, std::move(queryParameters),
                          std::move(uiInterceptor));
    }

    // The routine behind the four verbs.  The client must outlive the task.
    template <typename T = QJsonValue>
    QCoro::Task<BaseResponse<T>> request(QString path, std::optional<ParamMap> body, Method method,
                                         std::optional<ParamMap> query,
                                         std::shared_ptr<UIinterceptor> uiInterceptor);

    // A result for a call that fails before anything is sent (the failure
    // goes through the companion like any other).
    template <typename T = QJsonValue>
    BaseResponse<T> failWithoutSending(const TransportFailure& failure,
                                       UIinterceptor* uiInterceptor);

    QList<std::shared_ptr<Interceptor>>& interceptors() { return interceptors_; }
    const QString& baseUrl() const { return baseUrl_; }
    void setBaseUrl(const QString& url) { baseUrl_ = url; }
    // Default headers sent with every request of this client.
    void setHeader(const QByteArray& name, const QByteArray& value);
    bool isJson() const { return isJson_; }
    void setContentType(bool isJson);
    const QByteArray& contentType() const { return contentType_; }

    static inline const QByteArray kJsonContentType =
        QByteArrayLiteral("application/json; charset=utf-8");
    static inline const QByteArray kFormContentType =
        QByteArrayLiteral("application/x-www-form-urlencoded;charset=utf-8");

    // The time-outs each request of this client sets (30000 ms each); tests
    // shorten them.
    void setTimeouts(const HttpTimeouts& timeouts) { timeouts_ = timeouts; }

    // The system CAs plus the build's extra CA, peers always verified.
    static QSslConfiguration sslConfiguration();

protected:
    // A failure to report instead of sending, or none (BaseDio: none).
    virtual std::optional<TransportFailure> handleOnRequest();
    // Fills the result from an accepted reply; gives the payload to convert.
    // BaseDio: code 0, msg "", the reply kept, no payload.
    virtual std::optional<QJsonValue> handleOnSuccess(const HttpReply& reply,
                                                      BaseResponseCore& result);
    virtual void handleOnError(const TransportFailure& failure, BaseResponseCore& result);
    virtual QString responseTypeName() const { return QStringLiteral("BaseResponse"); }

private:
    struct Exchange {
        std::optional<HttpReply> reply;
        std::optional<TransportFailure> failure;
    };

    QCoro::Task<Exchange> exchange(QString path, std::optional<ParamMap> body, Method method,
                                   std::optional<ParamMap> query, UIinterceptor* uiInterceptor);
    // The manager shared by every client of this thread (NetworkAccess).
    static QNetworkAccessManager* client();
    QUrl requestUrl(const QString& path, const std::optional<ParamMap>& query) const;

    template <typename T> void fill(const Exchange& exchange, BaseResponse<T>& result);

    QString baseUrl_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    QByteArray contentType_ = kJsonContentType;
    bool isJson_ = true;
    HttpTimeouts timeouts_;
    QList<std::shared_ptr<Interceptor>> interceptors_;
};

template <typename T> void BaseDio::fill(const Exchange& ex, BaseResponse<T>& result) {
    result.typeName =
        responseTypeName() + QLatin1Char('<') + KvmModelFactory::typeName<T>() + QLatin1Char('>');
    if (ex.reply) {
        const std::optional<QJsonValue> info = handleOnSuccess(*ex.reply, result);
        if (!info)
            return;
        QString error;
        if (auto payload = KvmModelFactory::generateOBJ<T>(*info, &error))
            result.data = std::move(*payload);
        else
            result.code = BaseResponseCore::kNoEnvelope;
        return;
    }
    handleOnError(ex.failure.value_or(TransportFailure::other(TransportFailure::kNoResponse)),
                  result);
}

template <typename T>
QCoro::Task<BaseResponse<T>> BaseDio::request(QString path, std::optional<ParamMap> body,
                                              Method method, std::optional<ParamMap> query,
                                              std::shared_ptr<UIinterceptor> uiInterceptor) {
    const Exchange ex = co_await exchange(std::move(path), std::move(body), method,
                                          std::move(query), uiInterceptor.get());
    BaseResponse<T> result;
    fill(ex, result);
    if (uiInterceptor)
        uiInterceptor->completeRequest(result);
    co_return result;
}

template <typename T>
BaseResponse<T> BaseDio::failWithoutSending(const TransportFailure& failure,
                                            UIinterceptor* uiInterceptor) {
    Exchange ex;
    ex.failure = failure;
    BaseResponse<T> result;
    fill(ex, result);
    if (uiInterceptor)
        uiInterceptor->completeRequest(result);
    return result;
}
