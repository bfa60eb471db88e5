/*
 * Sends one HTTP request through Qt's network stack and turns the reply into either a decoded body
 * or a transport failure. exchange first asks handleOnRequest whether to refuse, tells the UI
 * companion, builds the URL from baseUrl_ and the query, and lets every interceptor see the
 * request. It then sends with the shared TLS settings, waits on the reply under a TransferWatch
 * and classifies the result. The interceptor list begins with a BaseInterceptor that the
 * constructor adds; the headers, content type and timeouts set on the object feed every later
 * exchange.
 */
#include "cloud/http/BaseDio.h"

#include "cloud/http/BaseInterceptor.h"
#include "cloud/http/JsonText.h"
#include "cloud/http/NetworkAccess.h"
#include "cloud/http/TransferWatch.h"
#include "core/config/BuildConfig.h"
#include "core/log/SecretMask.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>

namespace {

// An empty reply gives no body. A content type containing json in any case, such as
// application/json; charset=utf-8, is parsed; text that fails to parse falls back to a UTF-8
// string, as does every other type.
ReplyBody decodeBody(const QByteArray& bytes, const QByteArray& contentType) {
    if (bytes.isEmpty())
        return ReplyBody::none();
    if (contentType.toLower().contains("json")) {
        if (auto json = decodeJsonText(bytes))
            return ReplyBody::fromJson(*json);
    }
    return ReplyBody::fromText(QString::fromUtf8(bytes));
}

QString timeoutMessage(TransportFailure::Kind kind, int ms) {
    switch (kind) {
    case TransportFailure::Kind::connectTimeout:
        return QStringLiteral("connecting took longer than %1 ms").arg(ms);
    case TransportFailure::Kind::sendTimeout:
        return QStringLiteral("sending took longer than %1 ms").arg(ms);
    // Every other kind reads as a receive timeout.
    default:
        return QStringLiteral("no reply data for %1 ms").arg(ms);
    }
}

// Qt's error texts may quote the whole URL: never with its query values.
QString safeErrorString(const QNetworkReply& reply) {
    QString text = reply.errorString();
    const QUrl url = reply.request().url();
    const QString masked = SecretMask::maskUrl(url);
    // Three spellings of the URL are replaced, since the error text may use any of them. An empty
    // form is skipped, because replacing an empty string would put the masked URL between every
    // character.
    for (const QString& form :
         {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        if (!form.isEmpty())
            text.replace(form, masked);
    return text;
}

} // namespace

BaseDio::BaseDio() {
    interceptors_.append(std::make_shared<BaseInterceptor>());
}

BaseDio::~BaseDio() = default;

// Names match without regard to case, so setting content-type after Content-Type replaces the
// first entry instead of adding a second.
void BaseDio::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& header : headers_) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers_.append({name, value});
}

void BaseDio::setContentType(bool isJson) {
    isJson_ = isJson;
    contentType_ = isJson ? kJsonContentType : kFormContentType;
}

// Built once for the process: peer verification is on, plus any CA certificates in the build's PEM
// text; a blank PEM adds none.
QSslConfiguration BaseDio::sslConfiguration() {
    static const QSslConfiguration config = [] {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.setPeerVerifyMode(QSslSocket::VerifyPeer);
        const QByteArray pem(BuildConfig::extraCaPem.data(),
                             static_cast<qsizetype>(BuildConfig::extraCaPem.size()));
        if (!pem.trimmed().isEmpty())
            c.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
        return c;
    }();
    return config;
}

std::optional<TransportFailure> BaseDio::handleOnRequest() {
    return std::nullopt;
}

// The base result is code 0, an empty message and the raw reply, with no decoded value returned.
std::optional<QJsonValue> BaseDio::handleOnSuccess(const HttpReply& reply,
                                                   BaseResponseCore& result) {
    result.code = 0;
    result.msg = QString();
    result.response = reply;
    return std::nullopt;
}

void BaseDio::handleOnError(const TransportFailure& failure, BaseResponseCore& result) {
    result.handleOnError(failure);
}

QNetworkAccessManager* BaseDio::client() {
    return NetworkAccess::forCurrentThread();
}

// An absolute http(s) path ignores baseUrl_. Otherwise trailing slashes are cut from the base, so
// a base ending in /api// and the path /x give .../api/x. An empty query adds no query string.
QUrl BaseDio::requestUrl(const QString& path, const std::optional<ParamMap>& query) const {
    const bool absolute =
        path.startsWith(QLatin1String("https://")) || path.startsWith(QLatin1String("http://"));
    QString base = baseUrl_;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(absolute ? path : base + path, QUrl::StrictMode);
    if (query && !query->isEmpty())
        url.setQuery(query->toQuery(), QUrl::StrictMode);
    return url;
}

QCoro::Task<BaseDio::Exchange> BaseDio::exchange(QString path, std::optional<ParamMap> body,
                                                 Method method, std::optional<ParamMap> query,
                                                 UIinterceptor* uiInterceptor) {
    Exchange ex;
    if (std::optional<TransportFailure> refused = handleOnRequest()) {
        ex.failure = std::move(refused);
        co_return ex;
    }
    if (uiInterceptor)
        uiInterceptor->beforeRequest();
    // Timeouts are copied at the start, so a change made while this exchange waits does not reach
    // it.
    const HttpTimeouts timeouts = timeouts_;

    RequestOptions options;
    options.method = method;
    options.path = path;
    options.uri = requestUrl(path, query);
    options.body = std::move(body);
    options.query = std::move(query);
    options.isJson = isJson_;
    options.contentType = contentType_;
    // The hooks may look at the request; copies keep the list stable even if
    // one of them changes it.
    const QList<std::shared_ptr<Interceptor>> hooks = interceptors_;
    for (const auto& hook : hooks)
        hook->onRequest(options);

    // Checked after the hooks. A URL without a host fails here, and the hooks get onError even
    // though nothing was sent.
    if (!options.uri.isValid() || options.uri.host().isEmpty()) {
        TransportFailure failure = TransportFailure::other(QStringLiteral("invalid request URL"));
        for (const auto& hook : hooks)
            hook->onError(options, failure);
        ex.failure = std::move(failure);
        co_return ex;
    }

    QNetworkRequest request(options.uri);
    request.setSslConfiguration(sslConfiguration());
    // Redirects are followed only to the same origin, no cookies are loaded or stored, and the
    // cache is neither read nor written.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto& [name, value] : headers_)
        request.setRawHeader(name, value);
    // Set after the raw headers, so the content type chosen here wins over one in headers_.
    request.setHeader(QNetworkRequest::ContentTypeHeader, options.contentType);

    QByteArray data;
    if (options.body)
        data = options.isJson ? options.body->toJson() : options.body->toForm();

    QNetworkReply* reply = client()->sendCustomRequest(request, methodName(method), data);
    // The third argument tells the watch whether a body is being sent.
    TransferWatch watch(reply, timeouts, !data.isEmpty());
    co_await reply;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    HttpReply httpReply;
    httpReply.uri = options.uri;
    httpReply.statusCode = status.isValid() ? status.toInt() : 0;
    httpReply.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();

    // The order matters. A timeout wins over any status. A non-2xx status (404 gives "HTTP status
    // 404") keeps its decoded body in the failure. A valid status with no error is a success.
    // Anything else, including a reply without an HTTP status, ends as cancel or other.
    std::optional<TransportFailure> failure;
    if (const auto kind = watch.timedOut()) {
        failure = TransportFailure{*kind, timeoutMessage(*kind, watch.timedOutAfterMs()), {}};
    } else if (status.isValid() && (httpReply.statusCode < 200 || httpReply.statusCode > 299)) {
        httpReply.body = decodeBody(reply->readAll(), httpReply.contentType);
        failure =
            TransportFailure{TransportFailure::Kind::response,
                             QStringLiteral("HTTP status %1").arg(httpReply.statusCode), httpReply};
    } else if (reply->error() == QNetworkReply::NoError && status.isValid()) {
        httpReply.body = decodeBody(reply->readAll(), httpReply.contentType);
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        failure = TransportFailure{TransportFailure::Kind::cancel, safeErrorString(*reply), {}};
    } else {
        failure = TransportFailure::other(safeErrorString(*reply));
    }
    // The reply is not read after this point; deleteLater frees it from the event loop.
    reply->deleteLater();

    // Exactly one of failure and reply is set, and the hooks see the matching onError or
    // onResponse.
    if (failure) {
        for (const auto& hook : hooks)
            hook->onError(options, *failure);
        ex.failure = std::move(failure);
    } else {
        for (const auto& hook : hooks)
            hook->onResponse(options, httpReply);
        ex.reply = std::move(httpReply);
    }
    co_return ex;
}
