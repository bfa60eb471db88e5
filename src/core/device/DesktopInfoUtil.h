#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

class ServiceHost;

// Facts about this computer, read once at start (from DesktopInfoSources) and fixed for the
// run.
// Only "computerName" and "deviceId" are ever read from the map.
class DesktopInfoUtil {
public:
    // The static host name and the raw machine identifier.  They feed only the
    // at-rest key and never leave the computer in this form.
    struct MachineIdentity {
        QString computerName;
        QString machineId;
    };

    // Reads the facts and keeps them, unless they are already kept.  A failure
    // prints "Failed to get platform info." and leaves the map absent.
    static void loadInfo();
    // The composition makes the place of the kept facts in its order (before the at-rest
    // key, which reads them); loadInfo fills it.
    static void makeIn(ServiceHost& host);

    // "deviceId" / "computerName" of the kept map; none while it is absent.
    static std::optional<QString> clientId();
    static std::optional<QString> clientName();
    static std::optional<QVariantMap> deviceFacts();

    // A fresh read, not kept.  "deviceId" is derived from the machine
    // identifier, so the raw identifier is never sent anywhere.
    static std::optional<QVariantMap> readDeviceFacts();
    static std::optional<MachineIdentity> readMachineIdentity();

    // The identifier sent as the client's device identity for a machine id.
    static QString deriveDeviceId(const QString& machineId);
};
