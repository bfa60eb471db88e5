#pragma once

// The three time-outs of a request, in milliseconds: until the connection
// (with TLS) is up, until the request has been written, and the longest
// silence while the reply arrives.
struct HttpTimeouts {
    static constexpr int kDefaultMs = 30000;

    int connectMs = kDefaultMs;
    int sendMs = kDefaultMs;
    int receiveMs = kDefaultMs;
};
