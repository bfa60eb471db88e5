/*
 * Runs the gRPC server in a helper child process and drives it with one JSON object per line.
 * start() launches the host, sends it the port and a fresh secret, and waits for a "started" or
 * "failed" event. stop() sends a stop with a grace period, waits for "stopped" and then for the
 * process to exit. Each host event, the process's end and a failure to launch all emit
 * hostAnswered, which nextAnswer awaits against a deadline, so every wait loop rechecks
 * startAnswered_, hostStopped_, serving_ and ended_ after each wake. A host that stays silent past
 * its deadline is killed, and ended_ keeps that end from being logged as a failure.
 */
#include "tunnel/GrpcServer.h"

#include "core/Paths.h"
#include "core/log/LogData.h"
#include "core/process/JsonLinesProcess.h"
#include "core/process/RpcHostProtocol.h"
#include "core/util/DateTimeUtil.h"
#include "core/util/SignalWait.h"
#include "tunnel/GrpcEnvelope.h"

#include <QPointer>
#include <QProcess>
#include <algorithm>
#include <openssl/rand.h>

namespace rp = rpchostproto;

namespace {
// Draws 32 bytes from OpenSSL's generator and hex-encodes them into a 64-character secret; an
// empty result means the generator failed, and start() then refuses to run.
QByteArray makeSecret() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
}
} // namespace

GrpcServer::GrpcServer(int port, Timings timings, QObject* parent)
    : QObject(parent), port_(port), timings_(timings) {}

GrpcServer::~GrpcServer() {
    // Only reached at the end of the process or by a server that was never
    // stopped: its calls end with the host.
    killHost();
}

void GrpcServer::endHostNow() {
    killHost();
    // A start or stop under way finds the host gone and ends now: nothing it
    // holds outlives the run.
    emit hostAnswered();
}

// Disconnecting first keeps the finished handler from running during the blocking wait, so nothing
// is logged and hostAnswered is not emitted here; endHostNow emits it itself afterwards.
void GrpcServer::killHost() {
    if (process_ && process_->process()->state() != QProcess::NotRunning) {
        disconnect(process_, nullptr, this, nullptr);
        ended_ = true;
        serving_ = false;
        // A wait under way finds the host gone when its time runs out.
        hostStopped_ = true;
        process_->process()->kill();
        process_->process()->waitForFinished(kHostEndWaitMs);
    }
}

QString GrpcServer::programPath() {
    return Paths::helperProgram(QStringLiteral("tessaro-rpc-host"));
}

QCoro::Task<bool> GrpcServer::start() {
    // process_ is never cleared once set, so each server launches at most one host; a later call
    // returns the current serving state.
    if (process_)
        co_return serving_;
    secret_ = makeSecret();
    if (secret_.isEmpty()) {
        printAction(QStringLiteral("gRPC 错误: no random source for the call secret"));
        co_return false;
    }
    process_ = new JsonLinesProcess(QStringLiteral("server process"), rp::kMaxLineBytes, this);
    connect(process_, &JsonLinesProcess::objectReceived, this, &GrpcServer::handleEvent);
    connect(process_, &JsonLinesProcess::warning, this,
            [](const QString& text) { printAction(QStringLiteral("gRPC 错误: ") + text); });
    // Logs only an unexpected end: one while serving, outside a stop, before any "stopped" event
    // and not caused by our own kill.
    connect(process_, &JsonLinesProcess::finished, this, [this] {
        if (serving_ && !stopping_ && !hostStopped_ && !ended_)
            printAction(QStringLiteral("gRPC 错误: the server process ended"));
        serving_ = false;
        hostStopped_ = true;
        clientCount_ = 0;
        emit hostAnswered();
    });
    connect(process_, &JsonLinesProcess::failedToStart, this, [this](const QString& reason) {
        printAction(QStringLiteral("gRPC 错误: cannot start ") + process_->process()->program() +
                    QStringLiteral(": ") + reason);
        hostStopped_ = true;
        emit hostAnswered();
    });
    process_->start(programPath());
    send({{QStringLiteral("cmd"), QString::fromLatin1(rp::kCmdStart)},
          {QStringLiteral("port"), port_},
          {QStringLiteral("secret"), QString::fromLatin1(secret_)}});
    // The guard covers the server being destroyed while suspended; a "started" or "failed" event
    // sets startAnswered_, and an exit or a failed launch sets hostStopped_.
    const QPointer<GrpcServer> self(this);
    const QDeadlineTimer deadline(timings_.answerMs);
    while (!startAnswered_ && !hostStopped_) {
        const bool answered = co_await nextAnswer(deadline);
        if (!self)
            co_return false;
        // A timeout with neither flag set means the host is silent: it is killed and the start
        // fails.
        if (!answered && !startAnswered_ && !hostStopped_) {
            co_await endSilentHost(QStringLiteral("its start"));
            co_return false;
        }
    }
    // A "started" event carrying port 0 leaves serving_ false, so the start fails; ended_ covers a
    // host killed by endHost while the start waited.
    co_return serving_ && !ended_;
}

QCoro::Task<bool> GrpcServer::nextAnswer(const QDeadlineTimer& deadline) {
    const auto answer =
        co_await signal_wait::next(this, &GrpcServer::hostAnswered, signal_wait::msLeft(deadline));
    co_return answer.has_value();
}

QCoro::Task<> GrpcServer::endSilentHost(const QString& what) {
    const QPointer<GrpcServer> self(this);
    printAction(QStringLiteral("gRPC 错误: the server process did not answer ") + what +
                QStringLiteral(" in time; ended"));
    endHost();
    const QDeadlineTimer deadline(kHostEndWaitMs);
    // Waits at most kHostEndWaitMs for the finished handler to set hostStopped_, and gives up
    // early if the server is destroyed.
    while (self && !hostStopped_ && !deadline.hasExpired())
        co_await nextAnswer(deadline);
}

QCoro::Task<> GrpcServer::stop() {
    // A second caller waits for the stopped signal of the stop already running.
    if (stopping_) {
        co_await signal_wait::next(this, &GrpcServer::stopped);
        co_return;
    }
    // A server that never served, or was killed, has nothing to stop and emits no stopped.
    if (!serving_)
        co_return;
    stopping_ = true;
    send({{QStringLiteral("cmd"), QString::fromLatin1(rp::kCmdStop)},
          {QStringLiteral("graceMs"), timings_.shutdownGraceMs}});
    const QPointer<GrpcServer> self(this);
    // The host may use its whole grace before answering, so answerMs is added to it: with the
    // defaults, 1000 + 10000 = 11000 ms.
    const QDeadlineTimer deadline(timings_.shutdownGraceMs + timings_.answerMs);
    while (!hostStopped_) {
        // The host's "stopped" and its end may both answer in one turn of
        // the event loop: a wait that takes each answer as it comes.
        const bool answered = co_await nextAnswer(deadline);
        if (!self)
            co_return;
        if (!answered && !hostStopped_) {
            co_await endSilentHost(QStringLiteral("its stop"));
            if (!self)
                co_return;
            break;
        }
    }
    // After "stopped" the process still has to exit; if it has not exited within kHostEndWaitMs it
    // is killed and waited for once more.
    if (!co_await hostEnded(kHostEndWaitMs) && self) {
        printAction(
            QStringLiteral("gRPC 错误: the server process did not end after its stop; ended"));
        endHost();
        co_await hostEnded(kHostEndWaitMs);
    }
    if (!self)
        co_return;
    // State is reset before stopped is emitted, so the waiters it wakes see a stopped server.
    serving_ = false;
    boundPort_ = 0;
    clientCount_ = 0;
    stopping_ = false;
    printAction(QStringLiteral("Server stopped"));
    emit stopped();
}

QCoro::Task<bool> GrpcServer::hostEnded(int limitMs) {
    const QPointer<GrpcServer> self(this);
    const QDeadlineTimer deadline(limitMs);
    while (self && process_ && process_->process()->state() != QProcess::NotRunning)
        if (!co_await nextAnswer(deadline))
            co_return false;
    co_return true;
}

void GrpcServer::endHost() {
    // Unlike killHost, this keeps the connections and does not block: the finished handler later
    // sets hostStopped_ and emits hostAnswered, which wakes a waiting start or stop.
    if (process_ && process_->process()->state() != QProcess::NotRunning) {
        ended_ = true;
        serving_ = false;
        process_->process()->kill();
    }
}

void GrpcServer::sendMessageToClients(qint64 id, const QString& type, const QString& text) {
    if (!serving_ || stopping_) {
        printAction(QStringLiteral("消息发送失败: server not serving"));
        return;
    }
    send({{QStringLiteral("cmd"), QString::fromLatin1(rp::kCmdSend)},
          {QStringLiteral("json"), QString::fromUtf8(grpc_envelope::envelopeJson(id, type, text))},
          {QStringLiteral("type"), type}});
    // A configuration holds the private key: only its id is logged.
    const QString shown = type == QLatin1String("configuration")
                              ? QStringLiteral("configuration id=") + QString::number(id)
                              : text;
    printAction(QStringLiteral("主动发送消息: \n") + shown);
}

void GrpcServer::printAction(const QString& text) {
    LogData::addLog(QStringLiteral("[") + DateTimeUtil::getCurrDateTime() +
                        QStringLiteral("]-[Grpc Server]--->") + text,
                    LogType::other);
}

void GrpcServer::send(const QJsonObject& command) {
    if (process_)
        process_->send(command);
}

void GrpcServer::handleEvent(const QJsonObject& event) {
    const QString name = event.value(QStringLiteral("event")).toString();
    if (name == QLatin1String(rp::kEventMessage)) {
        emit messageReceived({event.value(QStringLiteral("json")).toString(),
                              event.value(QStringLiteral("type")).toString()});
    } else if (name == QLatin1String(rp::kEventClients)) {
        clientCount_ = event.value(QStringLiteral("count")).toInt();
    } else if (name == QLatin1String(rp::kEventStarted)) {
        boundPort_ = event.value(QStringLiteral("port")).toInt();
        // A reported port of 0 or less leaves the server not serving.
        serving_ = boundPort_ > 0;
        startAnswered_ = true;
        emit hostAnswered();
    } else if (name == QLatin1String(rp::kEventFailed)) {
        printAction(event.value(QStringLiteral("reason")).toString());
        startAnswered_ = true;
        emit hostAnswered();
    } else if (name == QLatin1String(rp::kEventStopped)) {
        hostStopped_ = true;
        // No command follows a stop, so the write side is closed here.
        process_->process()->closeWriteChannel();
        emit hostAnswered();
    }
}
