#pragma once

#include <QString>
#include <optional>

// One accepted mDNS answer of a device.
struct LocalScanM {
    QString deviceID;
    QString mac;
    QString model;
    std::optional<QString> version;
    std::optional<QString> key; // never set
    QString ip;
    int port = 0;
    bool isQNDev = false;
    QString name;

    bool operator==(const LocalScanM&) const = default;
};

// One entry of the merged scan list: the latest answer for a device id.
struct ScanResultM {
    LocalScanM local;

    bool operator==(const ScanResultM&) const = default;
};
