#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// The relay's view of this computer: a UDP JSON request {"publicKey","port"}
// to the relay host, port 62000, answered by {"clientIP","clientPort"}.
namespace stun_helper {

constexpr quint16 kStunPort = 62000;
constexpr int kReadTimeoutMs = 5000;

struct StunResponse {
    QString clientIP;
    QString clientPort;
};

// The request datagram, members in wire order.
QByteArray stunRequest(const QString& publicKey, const QString& relayPort);
// The answer datagram; nothing (and *error set) unless it is a JSON object
// with both texts.
std::optional<StunResponse> parseStunResponse(const QByteArray& datagram, QString* error = nullptr);

struct Options {
    quint16 port = kStunPort;
    int timeoutMs = kReadTimeoutMs;
    // A first datagram from the server that is not a valid answer; the probe then waits for
    // its time-out.
    std::function<void(const QString& error)> onRejected;
};

// Exactly one of the two is set.
struct Result {
    std::optional<StunResponse> response;
    QString error;
};
using Done = std::function<void(const Result& result)>;

// Resolves the relay host, sends the request once and completes with the
// first datagram that comes from that address and port, or fails with "No address found" or "Read
// timed out".  Runs on context's thread; done is not called once context is gone.
void getPublicIPAndPort(QObject* context, const QString& host, const QString& publicKey,
                        const QString& relayPort, Done done, Options options = {});

} // namespace stun_helper
