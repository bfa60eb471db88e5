/*
 * readEnvelope checks, in order, that the body is a JSON object, that code is an integer within
 * int range, and that msg is a text. At the first failed check, code becomes -999 and no info is
 * returned. Info is given out only when code is 0.
 */
#include "cloud/response/KvmResponse.h"

#include <QJsonObject>
#include <limits>

std::optional<QJsonValue> KvmResponse::readEnvelope(const HttpReply& reply,
                                                    BaseResponseCore& result) {
    // The reply is stored before any check, so even a body that is not an envelope stays in the
    // result.
    result.response = reply;
    if (!reply.body.isJsonObject()) {
        result.code = BaseResponseCore::kNoEnvelope;
        return std::nullopt;
    }
    const QJsonObject envelope = reply.body.json.toObject();
    const QJsonValue code = envelope.value(QLatin1String("code"));
    // An integer only: 0.5 or "0" are no codes.
    if (!code.isDouble() || code.toDouble() != static_cast<double>(code.toInteger()) ||
        code.toInteger() < std::numeric_limits<int>::min() ||
        code.toInteger() > std::numeric_limits<int>::max()) {
        result.code = BaseResponseCore::kNoEnvelope;
        return std::nullopt;
    }
    result.code = static_cast<int>(code.toInteger());
    const QJsonValue msg = envelope.value(QLatin1String("msg"));
    if (!msg.isString()) {
        // A valid code is overwritten with -999 if msg is missing or not a text.
        result.code = BaseResponseCore::kNoEnvelope;
        return std::nullopt;
    }
    result.msg = msg.toString();
    // A nonzero code keeps its msg, but no info is returned to convert.
    if (result.code != 0)
        return std::nullopt;
    // A missing info gives an undefined QJsonValue, not an empty optional.
    return envelope.value(QLatin1String("info"));
}
