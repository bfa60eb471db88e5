#pragma once

#include "cloud/http/Interceptor.h"

// Normalises reply bodies: an HTML page (a proxy's error page) becomes no
// body with status -200; any other text is decoded as JSON when it is JSON.
class BaseInterceptor : public Interceptor {
public:
    static constexpr int kHtmlStatus = -200;

    void onResponse(const RequestOptions& options, HttpReply& reply) override;
};
