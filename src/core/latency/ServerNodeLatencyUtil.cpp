/*
 * Measures relay-node latency with one coroutine per node, all running at once on the event loop.
 * Each node takes up to three samples. A sample is one ping process whose output is parsed, or,
 * when ping fails, a TCP connect timed across the configured ports. Every wait is an OneShotLatch
 * opened by whichever comes first: a finish or error signal, a single-shot timer, or the ticket. A
 * process-wide CancelToken marks the current run, and the first run to end cancels it, which stops
 * sampling in any overlapping run.
 */
#include "core/latency/ServerNodeLatencyUtil.h"

#include "core/latency/OneShotLatch.h"
#include "core/log/LogData.h"
#include "core/process/Console.h"
#include "core/util/StringTool.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

const QString kNull = QStringLiteral("null");
const QString kInvalidAddress = QStringLiteral("Invalid IP address format: ");
const QString kSocketFallback = QStringLiteral("-------- Ping Error change to socket-------");
const QString kSocketFailed = QStringLiteral("Socket连接测试失败: ");
const QString kTimedOut = QStringLiteral("Socket operation timed out");
// ping gives up on its own after the reply wait; this covers a ping that hangs anyway.
constexpr int kPingOverrunMs = 1000;
// After a kill, how long to wait for the finished signal before moving on.
constexpr int kReapGraceMs = 1000;

// Shared by all runs: each new run replaces it, and the first run to end cancels and clears it.
std::shared_ptr<CancelToken>& current() {
    static std::shared_ptr<CancelToken> token;
    return token;
}

// False before any run, after the current run has ended, and once its token is cancelled.
bool runIsCurrent() {
    const auto& token = current();
    return token && !token->cancelled;
}

// The address came from the cloud: keep a log line one line and short.
QString printable(const QString& text) {
    QString out;
    // Each non-printable character, newlines included, becomes '?', and at most 64 characters are
    // kept.
    for (const QChar c : text.left(64))
        out.append(c.isPrint() ? c : QChar(u'?'));
    return out;
}

// The defaults (false, empty) stand for every outcome other than a ping that finished on its own.
struct PingRun {
    bool exitedWithZero = false;
    QString output;
};

QProcessEnvironment pingEnvironment() {
    // Starts from the system environment so the ping program is still found on the usual search
    // path.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The output is parsed: keep it untranslated.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    return env;
}

QCoro::Task<PingRun> runPing(QString program, QStringList arguments, int limitMs,
                             WorkTicket ticket) {
    QProcess process;
    process.setProcessEnvironment(pingEnvironment());
    // The child gets a null stdin, so it never waits on input.
    process.setStandardInputFile(QProcess::nullDevice());
    OneShotLatch ended;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, &ended, &OneShotLatch::open);
    QObject::connect(&process, &QProcess::errorOccurred, &ended,
                     [&ended, &failedToStart](QProcess::ProcessError error) {
                         // Only a failed start ends the wait here; other errors are left to the
                         // finished signal or the timer.
                         if (error == QProcess::FailedToStart) {
                             failedToStart = true;
                             ended.open();
                         }
                     });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &ended, &OneShotLatch::open);
    // The ticket can open the same latch, which is how a cancelled run cuts a ping short.
    ticket.openOnCancel(ended);
    process.start(program, arguments, QIODevice::ReadOnly);
    // The limit is pingWaitMs plus one extra second, so ping normally exits on its own first.
    limit.start(limitMs);
    co_await ended.wait();

    PingRun run;
    // A program that never started gives no zero exit, so the caller falls back to the socket
    // test.
    if (failedToStart)
        co_return run;
    // A child still running means the timer or the ticket opened the latch; it is killed and its
    // output is not used.
    if (process.state() != QProcess::NotRunning) {
        OneShotLatch reaped;
        QObject::connect(&process, &QProcess::finished, &reaped, &OneShotLatch::open);
        QTimer grace;
        grace.setSingleShot(true);
        QObject::connect(&grace, &QTimer::timeout, &reaped, &OneShotLatch::open);
        process.kill();
        // A cancelled run does not wait: the process object reaps the killed child as it goes.
        if (!ticket.cancelled()) {
            grace.start(kReapGraceMs);
            co_await reaped.wait();
        }
        co_return run;
    }
    // A crash or a non-zero exit also leaves this false, which sends the caller to the socket
    // fallback.
    run.exitedWithZero = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    co_return run;
}

struct ConnectAttempt {
    bool connected = false;
    QString error;
};

QCoro::Task<ConnectAttempt> connectOnce(QHostAddress address, quint16 port, int limitMs,
                                        WorkTicket ticket) {
    QTcpSocket socket;
    OneShotLatch done;
    // Success, error or the limit all open the same latch; the socket state afterwards tells which
    // one happened.
    QObject::connect(&socket, &QAbstractSocket::connected, &done, &OneShotLatch::open);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &done, &OneShotLatch::open);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &done, &OneShotLatch::open);
    ticket.openOnCancel(done);
    socket.connectToHost(address, port);
    limit.start(limitMs);
    co_await done.wait();

    ConnectAttempt attempt;
    if (socket.state() == QAbstractSocket::ConnectedState) {
        attempt.connected = true;
        socket.close();
        co_return attempt;
    }
    // A timer or a cancellation leaves the error at its default UnknownSocketError, which is
    // reported as a timeout.
    attempt.error =
        socket.error() == QAbstractSocket::UnknownSocketError ? kTimedOut : socket.errorString();
    // abort drops the pending connect immediately instead of waiting for a graceful close.
    socket.abort();
    co_return attempt;
}

// A strict weak order: an error sorts after a non-error, a timeout after a non-timeout, then the
// lower latency comes first. For example, {21 ms}, {timeout}, {error} stays in that order, and two
// 21 ms results keep their input order under stable_sort.
bool isEarlier(const ServerNodeLatencyResult& a, const ServerNodeLatencyResult& b) {
    if (a.error != b.error)
        return b.error;
    if (a.timeout != b.timeout)
        return b.timeout;
    return a.latencyTime < b.latencyTime;
}

} // namespace

QString ServerNodeLatencyResult::toString() const {
    QString latency;
    // Timeout is checked before error, so a result with both flags prints as a timeout.
    if (timeout)
        latency = QStringLiteral("超时");
    else if (error)
        latency = QStringLiteral("错误");
    else
        latency = QString::number(latencyTime) + QStringLiteral(" ms");
    return QStringLiteral("NodeResult(region: %1, ipv4: %2, latency: %3)")
        .arg(node.regionCode.value_or(kNull), node.ipv4.value_or(kNull), latency);
}

OrderedJson LatencyInfoEntry::toOrderedJson() const {
    OrderedJson j;
    j.add(QStringLiteral("regionCode"), regionCode)
        .add(QStringLiteral("ipv4"), ipv4)
        .add(QStringLiteral("latencyTime"), std::optional<QString>(latencyTime));
    return j;
}

QString LatencyInfoEntry::toString() const {
    return QStringLiteral("{regionCode: %1, ipv4: %2, latencyTime: %3}")
        .arg(regionCode.value_or(kNull), ipv4.value_or(kNull), latencyTime);
}

std::shared_ptr<CancelToken> ServerNodeLatencyUtil::currentToken() {
    // Returns the very token the run checks before each sample, so setting cancelled through it
    // stops every node at its next sample.
    return runIsCurrent() ? current() : nullptr;
}

QList<LatencyInfoEntry>
ServerNodeLatencyUtil::formatLatencyInfo(const QList<ServerNodeLatencyResult>& results) {
    QList<LatencyInfoEntry> out;
    out.reserve(results.size());
    for (const auto& r : results) {
        out.append({r.node.regionCode, r.node.ipv4,
                    r.timeout || r.error ? kNoAnswerLatency : QString::number(r.latencyTime)});
    }
    return out;
}

QString ServerNodeLatencyUtil::latencyInfoText(const QList<LatencyInfoEntry>& entries) {
    QStringList parts;
    for (const auto& e : entries)
        parts.append(e.toString());
    // An empty list gives "[]".
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void ServerNodeLatencyUtil::sortResults(QList<ServerNodeLatencyResult>& results) {
    std::stable_sort(results.begin(), results.end(), isEarlier);
}

int ServerNodeLatencyUtil::roundLatency(double meanMs) {
    // For example, a mean of 20.5 ms gives 21, and 20.49 gives 20.
    return static_cast<int>(std::lround(meanMs));
}

std::optional<double> ServerNodeLatencyUtil::parsePingTime(const QString& output) {
    // iputils: "time=0.045 ms", older forms "time<1ms"; Windows "time=12ms", "时间<1ms".
    static const QRegularExpression reply(
        QStringLiteral("(?:时间|time)\\s*[=<]\\s*(\\d+(?:\\.\\d+)?)\\s*ms"));
    // "rtt min/avg/max/mdev = 0.045/0.045/0.045/0.000 ms" (busybox: "round-trip ...").
    static const QRegularExpression summary(QStringLiteral(
        "(?:rtt|round-trip) min/avg/max(?:/\\w+)? = [\\d.]+/(\\d+(?:\\.\\d+)?)/[\\d.]+"));
    // The per-reply time is tried before the summary average, and a match that does not convert to
    // a finite number falls through to the next pattern. For example, "time=0.045 ms" gives 0.045;
    // output holding only "rtt min/avg/max/mdev = 1.0/2.5/4.0/0.1 ms" gives 2.5.
    for (const auto* re : {&reply, &summary}) {
        const auto m = re->match(output);
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const double ms = m.captured(1).toDouble(&ok);
        if (ok && std::isfinite(ms))
            return ms;
    }
    return std::nullopt;
}

QStringList ServerNodeLatencyUtil::pingArguments(const QString& address, int waitMs) {
    // A wait below 1 ms is raised to 1 ms. For example, 10000 gives "10", 1500 gives "1.5", and 0
    // gives "0.001".
    const QString seconds = QString::number(std::max(waitMs, 1) / 1000.0, 'g', 6);
    // "--" ends option parsing, so the address can never be read as an option.
    return {QStringLiteral("-n"),
            QStringLiteral("-c"),
            QStringLiteral("1"),
            QStringLiteral("-W"),
            seconds,
            QStringLiteral("--"),
            address};
}

QCoro::Task<QList<ServerNodeLatencyResult>>
ServerNodeLatencyUtil::testServerNodes(QList<ServerNodeM> nodes, ProgressCallback onProgress,
                                       SampleCallback onSample, LatencyProbeSettings settings,
                                       WorkTicket ticket) {
    // A new run replaces the token without cancelling the old one, so an overlapping earlier run
    // keeps sampling under the new token.
    current() = std::make_shared<CancelToken>();
    const int total = static_cast<int>(nodes.size());
    // A shared counter, so each node's coroutine can report how many nodes have finished so far.
    auto done = std::make_shared<int>(0);
    // Tasks start running when made, so every node is measured at the same time.
    std::vector<QCoro::Task<ServerNodeLatencyResult>> tasks;
    tasks.reserve(nodes.size());
    for (const auto& node : nodes)
        tasks.push_back(
            _testNodeCounted(node, onSample, settings, done, total, onProgress, ticket));

    QList<ServerNodeLatencyResult> results;
    results.reserve(total);
    // The tasks are awaited in node order while all of them run together, so the results keep the
    // input order until sorting.
    for (auto& task : tasks)
        results.append(co_await task);

    // The first run to finish ends every overlapping run's sampling too.
    if (current())
        current()->cancelled = true;
    // Cleared so that currentToken() gives null until the next run starts.
    current().reset();
    sortResults(results);
    co_return results;
}

QCoro::Task<ServerNodeLatencyResult>
ServerNodeLatencyUtil::_testNodeCounted(ServerNodeM node, SampleCallback onSample,
                                        LatencyProbeSettings settings, std::shared_ptr<int> done,
                                        int total, ProgressCallback onProgress, WorkTicket ticket) {
    ServerNodeLatencyResult result =
        co_await _testNode(std::move(node), onSample, settings, std::move(ticket));
    // Counting happens in completion order, so onProgress receives 1 up to total as nodes finish,
    // whatever their position in the list.
    ++*done;
    if (onProgress)
        onProgress(*done, total);
    co_return result;
}

QCoro::Task<ServerNodeLatencyResult> ServerNodeLatencyUtil::_testNode(ServerNodeM node,
                                                                      SampleCallback onSample,
                                                                      LatencyProbeSettings settings,
                                                                      WorkTicket ticket) {
    QList<double> samples;
    bool failed = false;
    for (int i = 0; i < kSamplesPerNode; ++i) {
        // Stops when the run is no longer current or the ticket is cancelled; samples already
        // taken still count.
        if (!runIsCurrent() || ticket.cancelled())
            break;
        // Checked inside the loop, so a run that stopped before the first sample yields a timeout
        // rather than an error.
        if (!node.ipv4) {
            failed = true;
            break;
        }
        const std::optional<double> sample = co_await _measureLatency(*node.ipv4, settings, ticket);
        // A sample cut short by cancellation is neither reported nor counted.
        if (ticket.cancelled())
            break;
        if (onSample)
            onSample(node, sample);
        if (sample)
            samples.append(*sample);
        // There is no pause after the last sample, so three samples take two gaps of sampleGapMs.
        if (i < kSamplesPerNode - 1)
            co_await ticket.sleep(std::chrono::milliseconds(settings.sampleGapMs));
    }

    ServerNodeLatencyResult result;
    // Missing samples are simply left out. For example, samples of 20 and 21 ms plus one failure
    // give a mean of 20.5 and a latencyTime of 21.
    if (!samples.isEmpty()) {
        double sum = 0;
        for (const double s : samples)
            sum += s;
        const double mean = sum / static_cast<double>(samples.size());
        node.latency = mean;
        result.latencyTime = roundLatency(mean);
    } else if (failed) {
        // Reached only when the node had no address.
        result.error = true;
    } else {
        // No sample was obtained with an address present: every attempt failed, or the run stopped
        // first.
        result.timeout = true;
    }
    result.node = std::move(node);
    co_return result;
}

QCoro::Task<std::optional<double>>
ServerNodeLatencyUtil::_measureLatency(QString address, LatencyProbeSettings settings,
                                       WorkTicket ticket) {
    // Only a checked dotted quad ever reaches the ping command line.
    if (!StringTool::isIP(address)) {
        // Only a printable prefix of at most 64 characters of the rejected address is logged.
        LogData::addLog(kInvalidAddress + printable(address), LogType::other);
        co_return std::nullopt;
    }
    const QStringList arguments = pingArguments(address, settings.pingWaitMs);
    const PingRun run = co_await runPing(settings.pingProgram, arguments,
                                         settings.pingWaitMs + kPingOverrunMs, ticket);
    // A zero exit whose output holds no recognised time still gives none, with no socket fallback.
    if (run.exitedWithZero)
        co_return parsePingTime(run.output);
    // A cancelled run skips the fallback instead of opening new connections.
    if (ticket.cancelled())
        co_return std::nullopt;
    // Any other ping failure, including a program that could not start, falls back to timing a TCP
    // connect.
    co_return co_await _socketTest(address, settings, ticket);
}

QCoro::Task<std::optional<double>> ServerNodeLatencyUtil::_socketTest(QString address,
                                                                      LatencyProbeSettings settings,
                                                                      WorkTicket ticket) {
    LogData::addLog(kSocketFallback, LogType::other);
    const QHostAddress host(address);
    QElapsedTimer watch;
    watch.start();
    // Reported unchanged only when socketPorts is empty, since every failed attempt sets its own
    // error.
    QString lastError = kTimedOut;
    // The stopwatch keeps running across the ports: the sample is the time to any answer.
    for (const quint16 port : settings.socketPorts) {
        const ConnectAttempt attempt =
            co_await connectOnce(host, port, settings.socketTimeoutMs, ticket);
        // For example, if port 443 is refused after 3 ms and port 80 accepts at 15 ms, the sample
        // is 15, not 12.
        if (attempt.connected)
            co_return static_cast<double>(watch.elapsed());
        if (ticket.cancelled())
            co_return std::nullopt;
        lastError = attempt.error;
    }
    // Only the last port's error reaches the console.
    printConsoleLine(kSocketFailed + lastError);
    co_return std::nullopt;
}
