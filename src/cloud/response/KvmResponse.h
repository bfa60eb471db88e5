#pragma once

#include "cloud/response/BaseResponse.h"

#include <QJsonValue>
#include <optional>

// What reads a cloud reply's envelope {"code", "msg", "info"} into a result;
// the payload's conversion to its model is the caller's.
class KvmResponse {
public:
    // Fills response, code and msg; gives the info to convert when the code
    // is 0.  Code -999 when the body is not a usable envelope.
    static std::optional<QJsonValue> readEnvelope(const HttpReply& reply, BaseResponseCore& result);
};
