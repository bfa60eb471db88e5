#pragma once

// The steps of the device control channel's protocol, numbered as the device
// knows them; each names the request sent in it.
enum class P2PStep {
    startMapping = 0,   // "/start/mapping"
    getNetwork = 1,     // "/get/network"
    requestNetwork = 2, // "/request/network"
    requestPing = 3,    // "/request/ping"
    networkStatus = 4,  // "/network/status"
    complete = 5,       // every request acknowledged
};
