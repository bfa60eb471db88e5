/*
 * Provides loopback test doubles for the P2P worker: a UDP responder driven by its reply fields, a
 * TCP control server that answers JSON requests through a replaceable script, and route-table
 * fixtures for the gateway lookup. It also provides a harness that spawns a worker, records every
 * message the worker posts, and talks back through the port the worker announces. Every query
 * method of the harness filters the one recorded messages list by tag or variant type, so it sees
 * only what has arrived before the call. drain and passThroughThread let a test wait until that
 * list is complete. stop must end the worker thread before the harness's members go away, which is
 * why the destructor calls it.
 */
#include "tests/p2p/P2PFakes.h"

#include "tests/support/TestSupport.h"
#include "tunnel/GrpcEnvelope.h"
#include "tunnel/p2p/GatewayUtil.h"

#include <QJsonDocument>
#include <QNetworkDatagram>

namespace p2pfakes {

NetConfig relayConfig() {
    NetConfig config;
    UdpInterface iface;
    iface.privateKey = kPrivateKey;
    iface.address = QStringLiteral("10.66.0.2/24");
    config.updInterface = iface;
    Peers relay;
    relay.publicKey = kRelayKey;
    relay.endPoint = kRelayEndpoint;
    relay.allowedIps = QStringLiteral("10.66.0.0/16");
    config.peers = QList<Peers>{relay};
    return config;
}

Connection loopbackConnection() {
    Connection c;
    c.target = QStringLiteral("127.0.0.1");
    c.allowedIps = kAllowedIps;
    return c;
}

FakeStun::FakeStun() {
    // Port 0 lets the system pick a free port, which tests read back through port().
    socket_.bind(QHostAddress::LocalHost, 0);
    connect(&socket_, &QUdpSocket::readyRead, this, [this] {
        while (socket_.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket_.receiveDatagram();
            // The request is recorded before the answer is chosen, so requests.size() is 1 while
            // the first datagram is being handled.
            requests.append(datagram.data());
            // The impostor writes before the responder's own reply, so the client receives a
            // datagram from the wrong sender first.
            if (impostor.state() == QAbstractSocket::BoundState)
                impostor.writeDatagram(impostorReply, datagram.senderAddress(),
                                       static_cast<quint16>(datagram.senderPort()));
            // The first request gets reply and every later one gets secondReply. For example, with
            // secondReply empty, only the first request is answered.
            const QByteArray& answer = requests.size() == 1 ? reply : secondReply;
            if (!answer.isEmpty()) {
                socket_.writeDatagram(answer, datagram.senderAddress(),
                                      static_cast<quint16>(datagram.senderPort()));
                // With both fields set, the first request gets reply and then secondReply back to
                // back. If reply is empty, neither is sent.
                if (requests.size() == 1 && !secondReply.isEmpty())
                    socket_.writeDatagram(secondReply, datagram.senderAddress(),
                                          static_cast<quint16>(datagram.senderPort()));
            }
        }
    });
}

FakeDevice::FakeDevice() {
    // Tests replace script to drop or alter answers. A nullopt result sends nothing.
    script = [this](const QJsonObject& r) { return standardAnswer(r); };
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server_.nextPendingConnection()) {
            // Connection numbers start at 1 because of the pre-increment, and each chunk from this
            // client is tagged with its number in requestConnection.
            const int number = ++connections;
            clients_.append(client);
            connect(client, &QTcpSocket::readyRead, this, [this, client, number] {
                // Each read is taken as one whole request. A request split across reads, or two
                // requests in one read, fails to parse and becomes an empty object with an empty
                // api.
                const QByteArray chunk = client->readAll();
                requests.append(chunk);
                requestConnection.append(number);
                const QJsonObject request = QJsonDocument::fromJson(chunk).object();
                if (const std::optional<QByteArray> answer = script(request)) {
                    // deliver lets a test split or delay the bytes of an answer.
                    if (deliver)
                        deliver(client, *answer);
                    else
                        client->write(*answer);
                }
            });
        }
    });
}

// Echoes the api with "/ack" appended, for example "/request/ping" gives
// {"api":"/request/ping/ack","peerStatus":false}. An unknown or empty api still gets a bare ack,
// so this never returns nullopt.
std::optional<QByteArray> FakeDevice::standardAnswer(const QJsonObject& request) const {
    const QString api = request.value(QStringLiteral("api")).toString();
    QJsonObject answer{{QStringLiteral("api"), api + QStringLiteral("/ack")}};
    if (api == QLatin1String("/get/network")) {
        answer.insert(QStringLiteral("serverPublicIP"), serverPublicIP);
        answer.insert(QStringLiteral("serverPublicPort"), serverPublicPort);
        answer.insert(QStringLiteral("serverWanIP"), serverWanIP);
        answer.insert(QStringLiteral("serverWireGuardPort"), serverWireGuardPort);
        answer.insert(QStringLiteral("serverWireGuardPublicKey"), kDeviceKey);
    } else if (api == QLatin1String("/request/ping")) {
        answer.insert(QStringLiteral("peerStatus"), peerStatus);
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Parses each recorded chunk again. A chunk that is not a JSON object yields an empty string, so
// the result stays aligned index for index with requests.
QStringList FakeDevice::apis() const {
    QStringList out;
    for (const QByteArray& r : requests)
        out.append(QJsonDocument::fromJson(r).object().value(QStringLiteral("api")).toString());
    return out;
}

GatewayUtil::Source gatewayFixture(const std::optional<QByteArray>& table,
                                   const QMap<QString, QStringList>& addresses) {
    GatewayUtil::Source source;
    // A nullopt table stands for an unreadable route file. The error text is set only when the
    // caller passes a pointer.
    source.readRouteTable = [table](QString* error) -> std::optional<QByteArray> {
        if (!table && error)
            *error = QStringLiteral("No such file or directory");
        return table;
    };
    // An interface name missing from the map yields no addresses.
    source.interfaceAddresses = [addresses](const QString& name) {
        QList<QHostAddress> out;
        for (const QString& a : addresses.value(name))
            out.append(QHostAddress(a));
        return out;
    };
    return source;
}

GatewayUtil::Source lanAddressFixture(const std::optional<QString>& lanAddress) {
    const QByteArray header = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\t"
                              "Window\tIRTT\n";
    // Without a LAN address the table is the header alone, so the lookup finds no route at all.
    if (lanAddress)
        return gatewayFixture(header +
                                  "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
                              {{QStringLiteral("eth0"), {*lanAddress}}});
    return gatewayFixture(header, {});
}

WorkerHarness::WorkerHarness() {
    // The port announcement is recorded in messages like any other message, but it returns before
    // the acknowledgement check.
    connect(&host, &P2PWorkerHost::message, this, [this](const QVariant& m) {
        messages.append(m);
        if (m.metaType() == QMetaType::fromType<P2PWorkerPortPtr>()) {
            port = m.value<P2PWorkerPortPtr>();
            return;
        }
        const QVariantMap map = m.toMap();
        // Acknowledging each pushed configuration by its id keeps the worker from waiting on the
        // main side.
        if (autoAck && map.value(QStringLiteral("tag")) == QLatin1String("setWireGuardConfig"))
            ack(map.value(QStringLiteral("id")).toLongLong());
    });
}

WorkerHarness::~WorkerHarness() {
    stop();
}

bool WorkerHarness::spawn(bool autoConnect, NetConfig config, Connection connection) {
    // Uses the harness's channel options as they stand at this call.
    return spawnWith(P2PWorkerArgs{std::move(config), std::move(connection), autoConnect, channel});
}

bool WorkerHarness::spawnWith(const P2PWorkerArgs& args) {
    // Stopping first means a second spawn in the same test ends the earlier worker.
    stop();
    // host.spawn returns a false result on success, hence the negation.
    const bool ok = !host.spawn(args);
    // The QPointer turns null once the QThread object is deleted, which is what stop waits for.
    thread = host.workerThread();
    return ok;
}

void WorkerHarness::stop() {
    host.kill();
    // The thread must be gone before the test's objects and the process end.
    if (thread)
        thread->wait(10000);
    // Waits up to 10 s for the thread to finish, then up to 5 s for its object to be deleted. With
    // no worker spawned, both waits return at once.
    testsupport::waitUntil([this] { return thread.isNull(); }, 5000);
}

QList<QVariantMap> WorkerHarness::tagged(const QString& tag) const {
    QList<QVariantMap> out;
    for (const QVariant& m : messages)
        if (m.typeId() == QMetaType::QVariantMap &&
            m.toMap().value(QStringLiteral("tag")).toString() == tag)
            out.append(m.toMap());
    return out;
}

QStringList WorkerHarness::logs() const {
    QStringList out;
    for (const QVariantMap& m : tagged(QStringLiteral("printLogToLocation")))
        out.append(m.value(QStringLiteral("data")).toString());
    return out;
}

int WorkerHarness::logCount(const QString& text) const {
    int n = 0;
    for (const QString& line : logs())
        if (line.contains(text))
            ++n;
    return n;
}

// Errors arrive as lists whose first element carries the text, which drain relies on.
QList<QVariantList> WorkerHarness::errors() const {
    QList<QVariantList> out;
    for (const QVariant& m : messages)
        if (m.typeId() == QMetaType::QVariantList)
            out.append(m.toList());
    return out;
}

QStringList WorkerHarness::pushes() const {
    QStringList out;
    for (const QVariantMap& m : tagged(QStringLiteral("setWireGuardConfig")))
        out.append(m.value(QStringLiteral("data")).toString());
    return out;
}

QList<qint64> WorkerHarness::pushIds() const {
    QList<qint64> out;
    for (const QVariantMap& m : tagged(QStringLiteral("setWireGuardConfig")))
        out.append(m.value(QStringLiteral("id")).toLongLong());
    return out;
}

QList<bool> WorkerHarness::p2pStatuses() const {
    QList<bool> out;
    for (const QVariantMap& m : tagged(QStringLiteral("postP2pStatusChanged")))
        out.append(m.value(QStringLiteral("data")).toBool());
    return out;
}

int WorkerHarness::connectivityReports() const {
    return static_cast<int>(tagged(QStringLiteral("postVpnConnectivityStatusChange")).size());
}

void WorkerHarness::ack(qint64 id, const QString& type) {
    sendRaw(QString::fromUtf8(grpc_envelope::envelopeJson(id, type, QStringLiteral("applied"))),
            type);
}

void WorkerHarness::callback(const QString& state, const QString& endpoint, int tryCount,
                             const QString& publicKey) {
    // The relay's events carry the relay's key, every other the device's.
    const QString key =
        !publicKey.isEmpty() ? publicKey : (endpoint == kRelayEndpoint ? kRelayKey : kDeviceKey);
    QJsonObject peer{{QStringLiteral("peerState"), state},
                     {QStringLiteral("publicKey"), key},
                     {QStringLiteral("endPoint"), endpoint},
                     {QStringLiteral("try"), tryCount}};
    const QString text = QString::fromUtf8(QJsonDocument(peer).toJson(QJsonDocument::Compact));
    // Callbacks are always sent with id 0.
    sendRaw(QString::fromUtf8(grpc_envelope::envelopeJson(0, QStringLiteral("callback"), text)),
            QStringLiteral("callback"));
}

void WorkerHarness::sendRaw(const QString& json, const QString& type) {
    // Before the worker has announced its port, the message is dropped without notice.
    if (port)
        port->send({{QStringLiteral("json"), json}, {QStringLiteral("type"), type}});
}

bool WorkerHarness::drain() {
    // Answered with an error after everything sent before it.
    const QString marker = QStringLiteral("drain-") + QString::number(++drains_);
    const auto isMarker = [&marker](const QVariant& m) {
        return m.typeId() == QMetaType::QVariantList &&
               m.toList().value(0).toString().contains(QStringLiteral("not a JSON object"));
    };
    // Only messages arriving after this point are scanned, so earlier errors cannot end the wait.
    const qsizetype before = messages.size();
    sendRaw(marker, QStringLiteral("callback"));
    qsizetype at = -1;
    testsupport::waitUntil([&] {
        for (qsizetype i = before; i < messages.size() && at < 0; ++i)
            if (isMarker(messages[i]))
                at = i;
        return at >= 0;
    });
    // Returns false when waitUntil gives up before the marker's error arrives.
    if (at < 0)
        return false;
    // Removing the marker's error keeps it out of errors().
    messages.removeAt(at);
    return true;
}

bool WorkerHarness::passThroughThread() {
    // Returns false when no worker thread is running.
    if (!thread)
        return false;
    // A shared flag lets the queued lambdas stay valid even if the wait below times out and this
    // frame returns.
    auto back = std::make_shared<bool>(false);
    auto* probe = new QObject;
    // Calls queued to the probe run on the worker thread, behind every event already queued there.
    probe->moveToThread(thread);
    QMetaObject::invokeMethod(
        probe,
        [this, probe, back] {
            // The probe is deleted on the worker thread. The flag is then queued back to the
            // harness's thread, behind messages the worker posted before.
            probe->deleteLater();
            QMetaObject::invokeMethod(
                this, [back] { *back = true; }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return testsupport::waitUntil([back] { return *back; });
}

} // namespace p2pfakes
