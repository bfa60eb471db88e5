/*
 * Turns one reply's signals into a phase machine (connecting, then sending, then receiving, then
 * done), timed by one single-shot timer. The timer is restarted with the current phase's limit on
 * each phase change and each sign of progress. connected, sent and progress each run the step
 * before them first, so a later signal also passes any phase whose signal never came. When the
 * timer runs out, the phase picks the failure kind, and fire records it and aborts the reply.
 */
#include "cloud/http/TransferWatch.h"

#include <QNetworkReply>

TransferWatch::TransferWatch(QNetworkReply* reply, const HttpTimeouts& timeouts, bool hasBody)
    : reply_(reply), timeouts_(timeouts), hasBody_(hasBody) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // In done the time-out is ignored, because finished or fire already ended the watch.
        switch (phase_) {
        case Phase::connecting:
            fire(TransportFailure::Kind::connectTimeout, timeouts_.connectMs);
            break;
        case Phase::sending:
            fire(TransportFailure::Kind::sendTimeout, timeouts_.sendMs);
            break;
        case Phase::receiving:
            fire(TransportFailure::Kind::receiveTimeout, timeouts_.receiveMs);
            break;
        case Phase::done:
            break;
        }
    });
    connect(reply, &QNetworkReply::encrypted, this, &TransferWatch::connected);
    // Upload progress also proves a connection. While sending, each chunk restarts the send limit,
    // so the limit measures silence, not total time. With 500 of 1000 bytes the timer restarts; at
    // 1000 of 1000 the phase moves to receiving. If total is not positive, no end can be seen
    // here, and the phase ends at the first reply signal instead.
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sentBytes, qint64 total) {
        connected();
        if (phase_ == Phase::sending) {
            if (total > 0 && sentBytes >= total)
                sent();
            else
                timer_.start(timeouts_.sendMs); // still writing: restart the silence
        }
    });
    // Qt reports requestSent once the headers are out, before the body: with
    // a body, only the upload reaching its total ends the send phase.
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        connected();
        if (!hasBody_)
            sent();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &TransferWatch::progress);
    connect(reply, &QNetworkReply::downloadProgress, this, &TransferWatch::progress);
    connect(reply, &QNetworkReply::readyRead, this, &TransferWatch::progress);
    // Stopping the timer on finish keeps a late time-out from firing. With the phase at done,
    // later calls to connected, sent and progress change nothing.
    connect(reply, &QNetworkReply::finished, this, [this] {
        phase_ = Phase::done;
        timer_.stop();
    });
    // The connect limit counts from construction.
    timer_.start(timeouts_.connectMs);
}

void TransferWatch::connected() {
    // This guard makes repeated calls harmless, for example encrypted followed by requestSent.
    if (phase_ != Phase::connecting)
        return;
    phase_ = Phase::sending;
    if (!hasBody_) {
        sent();
        return;
    }
    timer_.start(timeouts_.sendMs);
}

void TransferWatch::sent() {
    // Calling connected first lets a reply that never emits encrypted, such as plain HTTP, still
    // pass through sending.
    connected();
    if (phase_ != Phase::sending)
        return;
    phase_ = Phase::receiving;
    timer_.start(timeouts_.receiveMs);
}

void TransferWatch::progress() {
    // Reply metadata or data proves the request was sent, and each such signal restarts the
    // receive limit.
    sent();
    if (phase_ == Phase::receiving)
        timer_.start(timeouts_.receiveMs);
}

void TransferWatch::fire(TransportFailure::Kind kind, int ms) {
    // Only the first time-out is recorded. Nothing happens if the reply is gone or already
    // finished.
    if (timedOut_ || !reply_ || reply_->isFinished())
        return;
    timedOut_ = kind;
    timedOutAfterMs_ = ms;
    // Setting done before abort means any signal that abort raises finds the watch already ended.
    phase_ = Phase::done;
    reply_->abort();
}
