#pragma once

#include "tunnel/p2p/GatewayUtil.h"

#include <QtGlobal>

// Durations and ports of the control channel; tests shorten them.
struct P2PChannelTimings {
    quint16 controlPort = 58080;
    quint16 stunPort = 62000;
    int connectTimeoutMs = 10000;
    int connectAttempts = 3;
    int connectPauseMs = 1000;
    int nextTryMs = 2000;
    int stunTimeoutMs = 5000;
    int backCloudNodePauseMs = 100;
    // Length of one second of the request wait (20 s), the retry cycle and
    // the handshake timers (18 s, 180 s).
    int requestSecondMs = 1000;
    int retrySecondMs = 1000;
    int handshakeSecondMs = 1000;
    int logPollMs = 2000;
};

// What a control channel is made with besides its connection.
struct P2PChannelOptions {
    P2PChannelTimings timings;
    // Where the LAN address is looked up; empty: this computer's route table.
    GatewayUtil::Source gateway;
};
