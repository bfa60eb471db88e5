#pragma once

#include "cloud/http/HttpTimeouts.h"
#include "cloud/http/TransportFailure.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

class QNetworkReply;

// Tells the three time-outs of one reply apart: connect until the TLS
// handshake (or the first sign of an exchange), send until the request is
// written, receive while the reply is silent.  A time-out aborts the reply.
class TransferWatch : public QObject {
    Q_OBJECT
public:
    // Without a body there is nothing to send: the request counts as sent
    // once the connection is up.
    TransferWatch(QNetworkReply* reply, const HttpTimeouts& timeouts, bool hasBody);

    // The time-out that ended the reply, if one did.
    std::optional<TransportFailure::Kind> timedOut() const { return timedOut_; }
    int timedOutAfterMs() const { return timedOutAfterMs_; }

private:
    enum class Phase { connecting, sending, receiving, done };

    void connected();
    void sent();
    void progress();
    void fire(TransportFailure::Kind kind, int ms);

    QPointer<QNetworkReply> reply_;
    HttpTimeouts timeouts_;
    bool hasBody_ = true;
    Phase phase_ = Phase::connecting;
    QTimer timer_;
    std::optional<TransportFailure::Kind> timedOut_;
    int timedOutAfterMs_ = 0;
};
