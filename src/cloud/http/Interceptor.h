#pragma once

#include "cloud/http/HttpReply.h"
#include "cloud/http/RequestOptions.h"
#include "cloud/http/TransportFailure.h"

// A hook of the HTTP client.  The hooks run in list order for requests,
// replies and failures alike; each passes what it was given on.
class Interceptor {
public:
    virtual ~Interceptor() = default;
    virtual void onRequest(RequestOptions& /*options*/) {}
    virtual void onResponse(const RequestOptions& /*options*/, HttpReply& /*reply*/) {}
    virtual void onError(const RequestOptions& /*options*/, TransportFailure& /*failure*/) {}
};
