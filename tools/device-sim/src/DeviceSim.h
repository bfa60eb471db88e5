#pragma once

#include "tools/device-sim/src/ConsoleServer.h"
#include "tools/device-sim/src/ControlServer.h"
#include "tools/device-sim/src/DeviceConfig.h"
#include "tools/device-sim/src/WgInterface.h"

#include <QObject>
#include <QProcess>
#include <QUdpSocket>

namespace devicesim {

// One KVM device: its WireGuard interface, console, control channel, the
// bye-notice listener and its mDNS announcement.
class DeviceSim : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kByePort = 59491;

    explicit DeviceSim(const DeviceConfig& config, QObject* parent = nullptr);
    ~DeviceSim() override;
    bool start(QString* error);

private:
    void onBye();
    bool announce(QString* error);

    DeviceConfig config_;
    WgInterface wg_;
    ConsoleServer console_;
    ControlServer control_;
    QUdpSocket bye_;
    QProcess mdns_;
    int byes_ = 0;
};

} // namespace devicesim
