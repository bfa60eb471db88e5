#pragma once

#include "tools/device-sim/src/DeviceConfig.h"
#include "tools/device-sim/src/JsonStream.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace devicesim {

class WgInterface;

// The device's side of the control channel on TCP 58080: it answers the
// computer's requests in their order, adds the computer as a direct peer and
// routes it there once the computer reports the path working.
class ControlServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 58080;

    ControlServer(const DeviceConfig& config, WgInterface& wg, QObject* parent = nullptr);
    bool listen(QString* error);

    // The bye notice: the computer leaves, its direct peer goes.
    void dropDirectPeer(const QString& reason);

private:
    enum class Expect { mapping, network, learning, requestNetwork, ping, status, done };
    struct Session {
        QPointer<QTcpSocket> socket;
        JsonStream stream;
        Expect expect = Expect::mapping;
        QString clientKey; // the computer's WireGuard public key
        int answers = 0;   // answers sent, to vary their framing
    };

    void onConnection();
    void onData(const std::shared_ptr<Session>& s);
    void handle(const std::shared_ptr<Session>& s, const QJsonObject& request);
    void refuse(const std::shared_ptr<Session>& s, const QString& why);
    void answer(const std::shared_ptr<Session>& s, const QByteArray& json);
    void answerNetwork(const std::shared_ptr<Session>& s, const QString& publicAddress,
                       int publicPort);
    void watchDirectPeer();

    DeviceConfig config_;
    WgInterface& wg_;
    QTcpServer server_;
    std::shared_ptr<Session> session_;
    QString directKey_; // the computer's key while it is a direct peer
    bool directRouted_ = false;
    QTimer idleWatch_;
    qint64 lastRx_ = -1;
    qint64 idleSinceMs_ = 0;
};

} // namespace devicesim
