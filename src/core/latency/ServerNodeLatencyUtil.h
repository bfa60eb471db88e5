#pragma once

#include "core/util/OwnedWork.h"
#include "models/OrderedJson.h"
#include "models/ServerNodeM.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The measurement of one relay node.
struct ServerNodeLatencyResult {
    // The node measured; its `latency` holds the unrounded mean when there was a sample.
    ServerNodeM node;
    // Mean of the samples in ms, rounded half away from zero; -1 without samples.
    int latencyTime = -1;
    // No sample was obtained.
    bool timeout = false;
    // The measurement failed before any sample (e.g. the node has no address).
    bool error = false;

    // "NodeResult(region: HK, ipv4: 1.2.3.4, latency: 21 ms)".
    QString toString() const;
};

// One element of the "latencyInfo" request member, members in wire order.
struct LatencyInfoEntry {
    std::optional<QString> regionCode;
    std::optional<QString> ipv4;
    // Decimal ms, or "10000" for a node that gave no sample.
    QString latencyTime;

    OrderedJson toOrderedJson() const;
    // "{regionCode: HK, ipv4: 1.2.3.4, latencyTime: 21}", absent members as null.
    QString toString() const;

    bool operator==(const LatencyInfoEntry&) const = default;
};

// A test run is current while its token is; overlapping runs share the latest one.
struct CancelToken {
    bool cancelled = false;
};

// How long each step may take; tests shorten them and replace the ping program.
struct LatencyProbeSettings {
    QString pingProgram = QStringLiteral("ping");
    // One echo request waits this long for its reply.
    int pingWaitMs = 10000;
    // Each TCP fallback port gets this long to accept.
    int socketTimeoutMs = 5000;
    // Pause between a node's samples.
    int sampleGapMs = 200;
    QList<quint16> socketPorts{443, 80};
};

// Measures the response time of the cloud's relay nodes for the network connect request.
// Everything runs on the event loop; each ping is a process run with an argument list
// (never a shell), and only a checked IPv4 address is ever passed to it.
class ServerNodeLatencyUtil {
public:
    using ProgressCallback = std::function<void(int done, int total)>;
    using SampleCallback =
        std::function<void(const ServerNodeM& node, std::optional<double> sampleMs)>;

    static constexpr int kSamplesPerNode = 3;
    static inline const QString kNoAnswerLatency = QStringLiteral("10000");

    // Measures every node at once (up to three samples each) and gives the results sorted:
    // answering nodes by latency, then timeouts, then errors.  onProgress runs as each node
    // finishes, onSample after each sample.  A cancelled ticket ends the run soon: its
    // pings and connects are cut short and no further sample is taken.
    static QCoro::Task<QList<ServerNodeLatencyResult>>
    testServerNodes(QList<ServerNodeM> nodes, ProgressCallback onProgress = {},
                    SampleCallback onSample = {}, LatencyProbeSettings settings = {},
                    WorkTicket ticket = {});

    static QList<LatencyInfoEntry> formatLatencyInfo(const QList<ServerNodeLatencyResult>& results);
    // "[" + the entries' text forms joined by ", " + "]".
    static QString latencyInfoText(const QList<LatencyInfoEntry>& entries);

    // Stable: errors last, timeouts before them, the rest by latencyTime ascending.
    static void sortResults(QList<ServerNodeLatencyResult>& results);
    // Nearest integer, halves away from zero.
    static int roundLatency(double meanMs);
    // The reply time of ping's output: the first "time=X ms" / "time<X ms" (also the Chinese
    // form), else the average of the summary line; none when neither is there.
    static std::optional<double> parsePingTime(const QString& output);
    // One echo request, numeric output, the reply wait in seconds.
    static QStringList pingArguments(const QString& address, int waitMs);

    // The token of the current run; null when no run is current.
    static std::shared_ptr<CancelToken> currentToken();

private:
    static QCoro::Task<ServerNodeLatencyResult>
    _testNodeCounted(ServerNodeM node, SampleCallback onSample, LatencyProbeSettings settings,
                     std::shared_ptr<int> done, int total, ProgressCallback onProgress,
                     WorkTicket ticket);
    static QCoro::Task<ServerNodeLatencyResult> _testNode(ServerNodeM node, SampleCallback onSample,
                                                          LatencyProbeSettings settings,
                                                          WorkTicket ticket);
    static QCoro::Task<std::optional<double>>
    _measureLatency(QString address, LatencyProbeSettings settings, WorkTicket ticket);
    static QCoro::Task<std::optional<double>>
    _socketTest(QString address, LatencyProbeSettings settings, WorkTicket ticket);
};
