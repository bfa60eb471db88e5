#pragma once

#include "BaseDio.h"

#include <functional>
#include <optional>

// The cloud client: the API base URL of the build's region, the "token" and
// "Signature" headers, the content type, the network check before sending,
// and the reply envelope.  One per operation.
class KvmDio : public BaseDio {
public:
    explicit KvmDio(bool isJson = true);

    // False only when the platform reports no connection of any kind.
    static bool isNetworkAvailable();

    // Tests: a network check of their own, and a base URL in place of the
    // region's (an empty text tests the "BaseUrl empty" path).  None restores.
    static void setNetworkCheckForTesting(std::function<bool()> check);
    static void setBaseUrlForTesting(std::optional<QString> url);

    // Microseconds since the Unix epoch (UTC), RSA-encrypted, Base64.
    static QByteArray makeSignature();

protected:
    std::optional<TransportFailure> handleOnRequest() override;
    std::optional<QJsonValue> handleOnSuccess(const HttpReply& reply,
                                              BaseResponseCore& result) override;
    QString responseTypeName() const override { return QStringLiteral("KvmResponse"); }

private:
    void _baseUrl(const QString& url);
};
