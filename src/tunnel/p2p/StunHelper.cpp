/*
 * Asks the relay host over UDP which public address and port it sees for this computer.
 * stunRequest and parseStunResponse build and check the JSON datagrams. getPublicIPAndPort creates
 * a self-deleting StunProbe under the caller's context. The probe resolves the host, binds an IPv4
 * socket and sends one request. It then hands done a single Result, taken from the first server
 * datagram, from an earlier failure or from the timeout.
 */
#include "tunnel/p2p/StunHelper.h"

#include "core/process/Console.h"
#include "models/OrderedJson.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

namespace stun_helper {

// The port travels as a JSON string, not a number, after publicKey.
QByteArray stunRequest(const QString& publicKey, const QString& relayPort) {
    OrderedJson json;
    json.add(QStringLiteral("publicKey"), QJsonValue(publicKey));
    json.add(QStringLiteral("port"), QJsonValue(relayPort));
    return json.text();
}

// Both members must be JSON strings, so a numeric clientPort such as 51820 is refused, as is any
// array or scalar document.
std::optional<StunResponse> parseStunResponse(const QByteArray& datagram, QString* error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(datagram, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = QStringLiteral("the address answer is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = doc.object();
    const QJsonValue ip = object.value(QStringLiteral("clientIP"));
    const QJsonValue port = object.value(QStringLiteral("clientPort"));
    if (!ip.isString() || !port.isString()) {
        if (error)
            *error = QStringLiteral("the address answer lacks \"clientIP\" or \"clientPort\"");
        return std::nullopt;
    }
    return StunResponse{ip.toString(), port.toString()};
}

namespace {

// One probe; it deletes itself once it has completed.
class StunProbe : public QObject {
public:
    StunProbe(QObject* context, QString publicKey, QString relayPort, Done done, Options options)
        : QObject(context), publicKey_(std::move(publicKey)), relayPort_(std::move(relayPort)),
          done_(std::move(done)), options_(std::move(options)) {}

    // The literal path is queued so that, as with a lookup, no result reaches done before start()
    // returns.
    void start(const QString& host) {
        QHostAddress literal;
        if (literal.setAddress(host)) {
            // A literal needs no lookup (QHostInfo would look its name up).
            QMetaObject::invokeMethod(
                this, [this, literal] { send(literal); }, Qt::QueuedConnection);
            return;
        }
        // If the lookup yields no IPv4 address, the probe ends with "No address found", so an
        // IPv6-only host fails here.
        QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
            // The socket is bound to IPv4, so the first IPv4 address is taken.
            for (const QHostAddress& address : info.addresses()) {
                if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                    send(address);
                    return;
                }
            }
            finish({std::nullopt, QStringLiteral("No address found")});
        });
    }

private:
    // An IPv6 literal from start() also ends here with "No address found", because the socket is
    // bound to IPv4 only.
    void send(const QHostAddress& address) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol) {
            finish({std::nullopt, QStringLiteral("No address found")});
            return;
        }
        socket_ = new QUdpSocket(this);
        // Port 0 lets the system pick the source port that the relay will report back.
        if (!socket_->bind(QHostAddress::AnyIPv4, 0)) {
            finish({std::nullopt, socket_->errorString()});
            return;
        }
        // The server address is recorded before readyRead is connected, so fromServer always has
        // something to compare against.
        server_ = address;
        connect(socket_, &QUdpSocket::readyRead, this, &StunProbe::onReadyRead);
        const QByteArray request = stunRequest(publicKey_, relayPort_);
        // A short write counts as a failure, and the timeout is armed only once the request has
        // gone out.
        if (socket_->writeDatagram(request, address, options_.port) != request.size()) {
            finish({std::nullopt, socket_->errorString()});
            return;
        }
        // The timer is tied to the probe, so it dies with it, and finish() ignores the call if an
        // answer came first.
        QTimer::singleShot(options_.timeoutMs, this, [this] {
            finish({std::nullopt, QStringLiteral("Read timed out")});
        });
    }

    // The loop drains every pending datagram, discarding the ones it skips, so that stray or late
    // packets cannot pile up in the socket.
    void onReadyRead() {
        while (socket_ && socket_->hasPendingDatagrams()) {
            const QNetworkDatagram received = socket_->receiveDatagram();
            // Only the probe server speaks for the relay: anyone else could
            // make us report their address to the device.
            if (answered_ || !fromServer(received))
                continue;
            const QByteArray datagram = received.data();
            // The flag is set before parsing, so only the first datagram from the server counts. A
            // malformed one is reported to onRejected, and the probe then runs into its timeout.
            answered_ = true;
            QString error;
            if (std::optional<StunResponse> response = parseStunResponse(datagram, &error)) {
                finish({std::move(response), QString()});
                return;
            }
            if (options_.onRejected)
                options_.onRejected(error);
        }
    }

    // ConvertV4MappedToIPv4 lets a sender given as ::ffff:a.b.c.d match the IPv4 server address.
    bool fromServer(const QNetworkDatagram& datagram) const {
        return datagram.senderPort() == options_.port &&
               datagram.senderAddress().isEqual(server_, QHostAddress::ConvertV4MappedToIPv4);
    }

    // The guard makes finish idempotent. done is moved out before deleteLater, so it runs at most
    // once, and the deferred deletion keeps the probe alive while done runs.
    void finish(const Result& result) {
        if (finished_)
            return;
        finished_ = true;
        if (socket_)
            socket_->close();
        if (!result.response)
            printConsoleLine(QStringLiteral("Error: ") + result.error);
        const Done done = std::move(done_);
        deleteLater();
        if (done)
            done(result);
    }

    QString publicKey_;
    QString relayPort_;
    Done done_;
    Options options_;
    QPointer<QUdpSocket> socket_;
    QHostAddress server_;
    bool answered_ = false;
    bool finished_ = false;
};

} // namespace

// The probe is a child of context, so destroying context also destroys the probe and any callback
// it still holds.
void getPublicIPAndPort(QObject* context, const QString& host, const QString& publicKey,
                        const QString& relayPort, Done done, Options options) {
    auto* probe = new StunProbe(context, publicKey, relayPort, std::move(done), std::move(options));
    probe->start(host);
}

} // namespace stun_helper
