#pragma once

#include <QString>
#include <optional>

// The device being bound, handed from one binding page to the next.  Never
// read from or written to JSON.
class BindDeviceM {
public:
    std::optional<QString> name;
    std::optional<QString> mac;
    std::optional<QString> sn;
    std::optional<QString> deviceId;

    // The MAC without ":" in lower case; empty when there is none.
    QString lowerCaseMac() const;

    bool operator==(const BindDeviceM&) const = default;
};
