#pragma once

#include "core/util/OwnedWork.h"
#include "tunnel/RingLogWriter.h"
#include "tunnel/TunnelServiceProtocol.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class TunnelServiceLink;

// Outcome of a tunnel operation.
struct TunnelResult {
    bool ok = false;
    QString error;

    static TunnelResult success() { return {true, {}}; }
    static TunnelResult failure(QString error) { return {false, std::move(error)}; }
};

// How long the plugin waits for the tunnel service's answers; tests shorten them.
struct WireGuardPluginOptions {
    int startTimeoutMs = 30000;
    int stopTimeoutMs = 15000;
};

// The program's plugin layer for the WireGuard tunnel component.  Each start
// connects to the tunnel service's socket, where systemd starts a service of
// its own for the connection, and talks to it there, one JSON object per
// line; the configuration text and the gRPC secret travel only there.  Stage
// reports arrive as stageChanged(); the ring log's lines arrive too, and are
// written here, into the user's own file.
class WireGuardPlugin : public QObject {
    Q_OBJECT
public:
    static inline const QString kServiceName = QStringLiteral("tessaroWg");
    static inline const QString kProviderId = QStringLiteral("com.veltrix.kvm.extension");
    using Options = WireGuardPluginOptions;

    explicit WireGuardPlugin(QObject* parent = nullptr);
    explicit WireGuardPlugin(Options options, QObject* parent = nullptr);
    // Closes the service's input: it takes its interface down and ends.
    ~WireGuardPlugin() override;

    // The tunnel service's socket: the system's (TESSARO_TUNNEL_SERVICE_SOCKET
    // of the build), or in a development build the one
    // $TESSARO_TUNNEL_SERVICE_SOCKET names (scripts/run-dev.sh).
    static QString defaultServiceSocket();
    void setServiceSocket(const QString& path) { serviceSocket_ = path; }
    QString serviceSocket() const { return serviceSocket_; }
    // Where the ring log is written (default Paths::tunnelRingLog()).
    void setRingLogPath(const QString& path) { ringLogPath_ = path; }
    // The gRPC server the service is to call; by default the current one of
    // grpc_server at the time of start().
    void setGrpcEndpoint(int port, const QByteArray& secret);

    // Names the tunnel (also its interface) and checks that the service exists.
    QCoro::Task<TunnelResult> initialize(const QString& name);
    // Starts the tunnel; completes when the service reports it up, or failed.
    QCoro::Task<TunnelResult> start(const QString& serverAddress, const QString& config,
                                    const QString& providerId);
    // Takes the tunnel down; completes when the service has done so.
    QCoro::Task<TunnelResult> stop();
    // Ends every wait for the service's answer now, as failed; a start or stop so
    // ended leaves the service as it is (this object's end closes its input).
    void cancelWaits();
    // Completes once no start, stop or wait runs, or after limitMs; true when none.
    QCoro::Task<bool> drained(int limitMs) const { return work_.drained(limitMs); }

    QString name() const { return name_; }
    QString stage() const { return stage_; }
    bool isRunning() const { return link_ != nullptr; }

signals:
    // One of the tunnel stage names, as the program counts them
    // (tunnelproto::programStage): never "denied".
    void stageChanged(const QString& stage);
    // Internal: the service's answer to a command, or its end.
    void resultArrived(const QString& op, bool ok, const QString& error);

private:
    void handleObject(const QJsonObject& object);
    void writeRing(const QJsonObject& object, bool reset);
    void onClosed();
    void setStage(const QString& stage);
    QCoro::Task<TunnelResult> awaitResult(QString op, int timeoutMs);
    void releaseLink();

    const Options options_;
    QString serviceSocket_;
    QString ringLogPath_;
    RingLogWriter ringLog_;
    bool ringLogFailed_ = false;
    QString name_ = kServiceName;
    std::optional<int> grpcPort_;
    QByteArray grpcSecret_;
    TunnelServiceLink* link_ = nullptr;
    QString stage_;
    WorkOwner work_;
};
