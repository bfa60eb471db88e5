// A cloud reply body: the envelope and every payload reader.

#include "cloud/http/BaseInterceptor.h"
#include "cloud/http/JsonText.h"
#include "cloud/http/RequestOptions.h"
#include "cloud/response/KvmModelFactory.h"
#include "cloud/response/KvmResponse.h"
#include "models/DeviceInfoM.h"
#include "models/DeviceListM.h"
#include "models/NetConfigM.h"
#include "models/ServerNodeM.h"
#include "models/UserInfoM.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Runs one payload reader over the envelope's info. error only collects the reader's message and
// is never checked.
template <typename T> void readAs(const QJsonValue& info) {
    QString error;
    (void)KvmModelFactory::generateOBJ<T>(info, &error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzzsupport::bytes(data, size);
    // A 200 JSON reply, so the interceptor and the envelope reader take their usual path with the
    // fuzzed body.
    HttpReply reply;
    reply.statusCode = 200;
    reply.contentType = "application/json";
    reply.body = ReplyBody::fromText(QString::fromUtf8(body));
    // The interceptor handles the reply before the envelope reader gets it.
    BaseInterceptor().onResponse(RequestOptions{}, reply);

    BaseResponseCore result;
    result.response = reply;
    // readEnvelope fills result and gives the info value only when there is one. describe runs
    // either way, so failed envelopes are described too.
    const std::optional<QJsonValue> info = KvmResponse::readEnvelope(reply, result);
    (void)result.describe(QStringLiteral("fuzz"));
    if (!info)
        return 0;
    // The same info is read as every model type, so each reader also meets shapes meant for the
    // others.
    readAs<QString>(*info);
    readAs<bool>(*info);
    readAs<DeviceInfoM>(*info);
    readAs<UserInfoM>(*info);
    readAs<NetConfigM>(*info);
    readAs<DeviceListM>(*info);
    readAs<ServerNodeListM>(*info);
    // NetConfigM is read once more without an error pointer, and its netConfig field is touched.
    if (auto net = KvmModelFactory::generateOBJ<NetConfigM>(*info))
        (void)net->netConfig;
    return 0;
}
