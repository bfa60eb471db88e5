#pragma once

#include "cloud/http/BaseDio.h"
#include "core/util/Installable.h"

#include <functional>
#include <optional>

// Where the cloud client sends and how it knows there is a network: unless
// installed otherwise, the region's base URL and the platform's check.  Tests
// point it at the simulator (an empty text tests the "BaseUrl empty" path).
struct KvmDioOptions : Installable<KvmDioOptions> {
    std::optional<QString> baseUrl;
    std::function<bool()> networkCheck;
};

// The cloud client: the API base URL of the build's region, the "token" and
// "Signature" headers, the content type, the network check before sending,
// and the reply envelope.  One per operation.
class KvmDio : public BaseDio {
public:
    explicit KvmDio(bool isJson = true);

    // False only when the platform reports no connection of any kind.
    static bool isNetworkAvailable();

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
