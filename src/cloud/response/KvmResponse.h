#pragma once

#include "cloud/response/BaseResponse.h"
#include "cloud/response/KvmModelFactory.h"

#include <QJsonValue>
#include <optional>

// A result filled from a cloud reply's envelope {"code", "msg", "info"}.
template <typename T> class KvmResponse : public BaseResponse<T> {
public:
    // Reads the envelope; code -999 when the body is not a usable envelope
    // or its payload does not convert (what was read before stays).
    static void handleOnSuccess(const HttpReply& reply, BaseResponse<T>& result) {
        const std::optional<QJsonValue> info = readEnvelope(reply, result);
        if (!info)
            return;
        QString error;
        if (auto payload = KvmModelFactory::generateOBJ<T>(*info, &error))
            result.data = std::move(*payload);
        else
            result.code = BaseResponseCore::kNoEnvelope;
    }

    // Steps common to every payload type: response, code and msg; gives the
    // info to convert when the code is 0.
    static std::optional<QJsonValue> readEnvelope(const HttpReply& reply, BaseResponseCore& result);
};

std::optional<QJsonValue> readKvmEnvelope(const HttpReply& reply, BaseResponseCore& result);

template <typename T>
std::optional<QJsonValue> KvmResponse<T>::readEnvelope(const HttpReply& reply,
                                                       BaseResponseCore& result) {
    return readKvmEnvelope(reply, result);
}
