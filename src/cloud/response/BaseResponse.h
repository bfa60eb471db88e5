#pragma once

#include "cloud/http/HttpReply.h"
#include "cloud/http/TransportFailure.h"

#include <QString>
#include <optional>

// The part of a cloud call's result that does not depend on the payload type.
class BaseResponseCore {
public:
    static constexpr int kNoEnvelope = -999;

    std::optional<TransportFailure> error;
    std::optional<HttpReply> response;
    int code = 0;
    QString msg;

    // True only for a reply of status 200 with code 0.
    bool successed() const { return response && response->statusCode == 200 && code == 0; }

    // error := the failure, response := its reply (kind response only), msg :=
    // the localized message of its kind.
    void handleOnError(const TransportFailure& failure);

    // "*** name ***\n" and then the reply body or the failure, secrets masked.
    QString describe(const QString& typeName) const;

    // The type name toString shows ("KvmResponse<DeviceInfoM>").
    QString typeName;
};

// The result of every cloud call: a failure, or a reply and its envelope,
// and the payload when the code is 0.
template <typename T> class BaseResponse : public BaseResponseCore {
public:
    using DataType = T;

    std::optional<T> data;

    QString toString() const { return describe(typeName); }
};
