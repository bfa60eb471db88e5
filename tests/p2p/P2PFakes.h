#pragma once

#include "models/Connection.h"
#include "models/NetConfig.h"
#include "tunnel/P2PWorkerHost.h"
#include "tunnel/P2PWorkerPort.h"
#include "tunnel/p2p/P2PChannelOptions.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <QVariant>
#include <functional>
#include <optional>

namespace p2pfakes {

inline const QString kPrivateKey = QStringLiteral("yEAMX4Ujqa7v/F3JAU5POHw6MvOoNEfdFZtfZc2pdBI=");
inline const QString kRelayKey = QStringLiteral("cmVsYXktcHVibGljLWtleS0wMDAwMDAwMDAwMDAwMDA=");
inline const QString kRelayEndpoint = QStringLiteral("127.0.0.1:51820");
inline const QString kDeviceKey = QStringLiteral("ZGV2aWNlLXB1YmxpYy1rZXktMDAwMDAwMDAwMDAwMDA=");
inline const QString kAllowedIps = QStringLiteral("10.9.0.7/32");

NetConfig relayConfig();
Connection loopbackConnection();

// The address responder on loopback UDP: records each request and answers
// the first with reply, later ones with secondReply (empty: no answer).
// Before its reply, another sender (the impostor socket, when bound) sends
// impostorReply to the same client.
class FakeStun : public QObject {
public:
    FakeStun();
    quint16 port() const { return socket_.localPort(); }

    QByteArray reply;
    QByteArray secondReply;
    QList<QByteArray> requests;
    QUdpSocket impostor;
    QByteArray impostorReply;

private:
    QUdpSocket socket_;
};

// The device's control server on loopback TCP: records every chunk it
// receives byte for byte and answers through the script (nothing for an
// absent answer).
class FakeDevice : public QObject {
public:
    using Script = std::function<std::optional<QByteArray>(const QJsonObject& request)>;

    FakeDevice();
    quint16 port() const { return server_.serverPort(); }

    // The table's acknowledgements; "/get/network" answers with these server
    // values and "/request/ping" with peerStatus.
    QString serverPublicIP = QStringLiteral("203.0.113.9");
    QString serverPublicPort = QStringLiteral("41000");
    QString serverWanIP = QStringLiteral("192.168.1.50");
    QString serverWireGuardPort = QStringLiteral("51999");
    bool peerStatus = false;
    std::optional<QByteArray> standardAnswer(const QJsonObject& request) const;

    Script script;
    // How an answer goes on the wire; one write when unset.
    std::function<void(QTcpSocket* client, const QByteArray& answer)> deliver;
    QList<QByteArray> requests;
    QList<int> requestConnection; // connection number of each request, from 1
    int connections = 0;
    QStringList apis() const;

private:
    QTcpServer server_;
    QList<QPointer<QTcpSocket>> clients_;
};

// Route table and interface addresses for the gateway lookup.
GatewayUtil::Source gatewayFixture(const std::optional<QByteArray>& table,
                                   const QMap<QString, QStringList>& addresses);
// A default route on eth0 with lanAddress, or no default route at all.
GatewayUtil::Source lanAddressFixture(const std::optional<QString>& lanAddress);

// The main side of one worker: every message it sends, the port it
// announced, and acknowledgements of its pushes when autoAck is set.
class WorkerHarness : public QObject {
public:
    WorkerHarness();
    ~WorkerHarness() override;

    // A worker whose channel is made with `channel`.
    bool spawn(bool autoConnect, NetConfig config = relayConfig(),
               Connection connection = loopbackConnection());
    bool spawnWith(const P2PWorkerArgs& args);
    // Kills the worker and waits until its thread has ended.
    void stop();

    QList<QVariantMap> tagged(const QString& tag) const;
    QStringList logs() const;
    int logCount(const QString& text) const;
    bool logContains(const QString& text) const { return logCount(text) > 0; }
    QList<QVariantList> errors() const;
    // Pushed configuration texts, in order.
    QStringList pushes() const;
    QList<qint64> pushIds() const;
    QList<bool> p2pStatuses() const;
    int connectivityReports() const;

    void ack(qint64 id, const QString& type = QStringLiteral("configuration"));
    // A peer state; the key is the relay's for kRelayEndpoint unless given.
    void callback(const QString& state, const QString& endpoint, int tryCount = 0,
                  const QString& publicKey = {});
    void sendRaw(const QString& json, const QString& type);
    // Everything sent to the worker before now has been handled and what it
    // said back has arrived (a message it answers with an error marks the end;
    // that error is taken out again).
    bool drain();
    // The same for a worker that answers nothing: a call queued on its thread after
    // everything sent before now, whose answer is queued back behind what the worker said.
    bool passThroughThread();

    bool autoAck = true;
    P2PChannelOptions channel;
    P2PWorkerHost host;
    QPointer<QThread> thread;
    P2PWorkerPortPtr port;
    QList<QVariant> messages;

private:
    int drains_ = 0;
};

} // namespace p2pfakes
