/*
 * Sets up the cloud client: the constructor takes the base URL from the installed options or the
 * main region, then _baseUrl adds the log hook and the token and Signature headers. Before
 * sending, handleOnRequest refuses without a network, a base URL or HTTPS, in that order; replies
 * go through KvmResponse's envelope.
 */
#include "cloud/http/KvmDio.h"

#include "cloud/http/TestLogInterceptor.h"
#include "cloud/response/KvmResponse.h"
#include "core/config/KvmRegion.h"
#include "core/crypto/RSAUtil.h"
#include "core/storage/AppGlobalData.h"
#include "l10n/S.h"

#include <QNetworkInformation>
#include <chrono>

KvmDio::KvmDio(bool isJson) {
    // An installed baseUrl wins even when it is empty; handleOnRequest then reports the missing
    // URL.
    _baseUrl(KvmDioOptions::current().baseUrl.value_or(
        kvmRegionBaseUrl(KvmRegionTool::defautMainRegion())));
    setContentType(isJson);
}

void KvmDio::_baseUrl(const QString& url) {
    setBaseUrl(url);
    TestLogInterceptor::addLog(*this);
    // Read before the request can leave: every request carries both headers.
    // Signed out: the header is still sent, with the empty text (a null value
    // would drop it).
    QByteArray token = AppGlobalData::getCloudToken().value_or(QString()).toUtf8();
    if (token.isNull())
        token = QByteArray("");
    setHeader(QByteArrayLiteral("token"), token);
    // Computed once, when the client is built, so every request of this client carries the same
    // signature.
    setHeader(QByteArrayLiteral("Signature"), makeSignature());
}

QByteArray KvmDio::makeSignature() {
    using namespace std::chrono;
    const qint64 micros =
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // A failed encryption gives an empty header value, not an error.
    return RSAUtil::encrypt(QString::number(micros)).value_or(QString()).toLatin1();
}

bool KvmDio::isNetworkAvailable() {
    if (const auto& check = KvmDioOptions::current().networkCheck)
        return check();
    // The backend is loaded once per process; without it, or without an instance, the network
    // counts as available.
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    if (!loaded || !QNetworkInformation::instance())
        return true;
    return QNetworkInformation::instance()->reachability() !=
           QNetworkInformation::Reachability::Disconnected;
}

std::optional<TransportFailure> KvmDio::handleOnRequest() {
    if (!isNetworkAvailable())
        return TransportFailure::other(S::current().error_noNetwork());
    if (baseUrl().isEmpty())
        return TransportFailure::other(S::current().error_baseUrl());
    // The token must never travel in the clear.
    if (!baseUrl().startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return TransportFailure::other(QStringLiteral("the API base URL is not HTTPS"));
    return std::nullopt;
}

std::optional<QJsonValue> KvmDio::handleOnSuccess(const HttpReply& reply,
                                                  BaseResponseCore& result) {
    return KvmResponse::readEnvelope(reply, result);
}
