/*
 * Sends the leave notice from the worker thread. start parses the address and binds a socket, then
 * a single-shot timer drives sendNext, which sends one datagram per run. With three attempts 100
 * ms apart, datagrams leave at about 0, 100 and 200 ms, and the socket closes at about 300 ms,
 * followed by NotifyFinish and finished.
 */
#include "tunnel/ByeUdpClient.h"

#include "tunnel/P2PWorkerTags.h"

#include <QTimer>
#include <QUdpSocket>
#include <QVariantMap>

ByeUdpClient::ByeUdpClient(const QString& serverAddress, quint16 serverPort, QObject* parent)
    : QObject(parent), addressText_(serverAddress), serverPort_(serverPort) {}

ByeUdpClient::~ByeUdpClient() = default;

std::optional<QHostAddress> ByeUdpClient::parseAddress(const QString& text) {
    QHostAddress address;
    // Surrounding whitespace makes the text invalid.
    if (text.trimmed() != text || !address.setAddress(text))
        return std::nullopt;
    return address;
}

void ByeUdpClient::start() {
    const auto address = parseAddress(addressText_);
    if (!address) {
        // Nothing is sent; the main side ends the worker when its time is up.
        printAction(QStringLiteral("Error: not an IP address: ") + addressText_);
        emit finished();
        return;
    }
    serverAddress_ = *address;
    socket_ = new QUdpSocket(this);
    // Port 0 lets the system pick the local port.
    if (!socket_->bind(QHostAddress::AnyIPv4, 0)) {
        printAction(QStringLiteral("Error: ") + socket_->errorString());
        finish(true);
        return;
    }
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(kIntervalMs);
    connect(timer_, &QTimer::timeout, this, &ByeUdpClient::sendNext);
    sendNext();
}

void ByeUdpClient::sendNext() {
    // Reached on the timeout after the last send, so the close comes one interval after it.
    if (attempt_ >= kAttempts) {
        printAction(QStringLiteral("close udp socket"));
        socket_->close();
        finish(true);
        return;
    }
    ++attempt_;
    // An error (-1) or a short write ends the run at once, still with NotifyFinish.
    if (socket_->writeDatagram(kPayload, serverAddress_, serverPort_) != kPayload.size()) {
        printAction(QStringLiteral("Error: ") + socket_->errorString());
        socket_->close();
        finish(true);
        return;
    }
    printAction(QStringLiteral("Sent data: {\n  \"api\": \"/p2p/peer/remove\"\n} (Attempt ") +
                QString::number(attempt_) + QLatin1Char(')'));
    timer_->start();
}

void ByeUdpClient::finish(bool notify) {
    // NotifyFinish is emitted before finished, which quits the thread.
    if (notify)
        emit message(kNotifyFinish);
    emit finished();
}

void ByeUdpClient::printAction(const QString& text) {
    emit message(
        QVariantMap{{QStringLiteral("tag"), p2p_tags::kPrintLog},
                    {QStringLiteral("data"), QStringLiteral("[ByeUdpClient]--->") + text}});
}
