#pragma once

#include "core/process/StdioHost.h"
#include "tunnel-service/RoutePlanner.h"
#include "tunnel-service/ToolRunner.h"
#include "tunnel-service/TunnelGrpcClient.h"
#include "tunnel-service/UserSlots.h"
#include "tunnel-service/WgConfig.h"
#include "tunnel/TunnelServiceProtocol.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <memory>
#include <optional>

// The tunnel itself: one WireGuard interface run by wireguard-go and set up
// with wg and ip.  Commands come from the program (start, stop), stage names,
// results and the ring log's lines go back to it; configuration pushes arrive
// over the program's gRPC service and are applied to the running interface
// without dropping its sessions; peer states go back the same way.  It runs
// as root: it opens no file of the user's.  Every job runs to its end before
// the next begins.
class TunnelService : public StdioHost {
    Q_OBJECT
public:
    static constexpr int kPeerPollMs = 1000;
    static constexpr int kSocketWaitMs = 5000;
    // A connection that has no tunnel up or coming this long after it was
    // made is ended.
    static constexpr int kStartWaitMs = 5000;

    // Without `userSlots`, no per-user limit is kept.
    explicit TunnelService(SystemTools tools, std::unique_ptr<UserSlots> userSlots = nullptr,
                           QObject* parent = nullptr);
    ~TunnelService() override;

    void handleCommand(const QJsonObject& command) override;
    // The program closed our input or a signal asked us to end: take the
    // interface down and finish.
    void handleInputClosed() override;
    void handleSignal(int signalNumber) override;

private:
    struct Job {
        enum class Kind { Start, Stop, Apply, Exit };
        explicit Job(Kind k, QJsonObject c = {}) : kind(k), command(std::move(c)) {}

        Kind kind;
        QJsonObject command;
        qint64 pushId = 0;
        QString text;
        bool reply = false;
        int exitCode = 0;
    };
    enum class State { Idle, Starting, Running, Stopped };
    struct PeerTrack {
        std::optional<tunnelproto::PeerState> state;
        int tryCount = 0;
        qint64 lastHandshake = 0;
        // As WireGuard reports it (resolved, roamed).
        QString endpoint;
        // As the configuration gives it: what ring-log lines name, since the
        // program knows its peers by that text.
        QString configuredEndpoint;
    };

    void enqueue(Job job);
    void queueExit(int exitCode);
    QCoro::Task<> pump();
    QCoro::Task<> runStart(QJsonObject command);
    QCoro::Task<> runStop(bool reply);
    QCoro::Task<> runApply(qint64 id, QString text);
    QCoro::Task<QString> bringUp(const WgConfig& config);
    QCoro::Task<> takeDown();
    QCoro::Task<bool> waitForSocket();
    QCoro::Task<bool> linkExists();
    QCoro::Task<bool> applyAddresses(QStringList before, QStringList after);
    QCoro::Task<> applyRoutes(WgConfig config);
    QCoro::Task<> removeRoute(QString route);
    // One family's ("-4" or "-6") routes in the tables its rules look up, or
    // nothing when ip fails.
    QCoro::Task<std::optional<QList<routeplan::TableRoute>>> readRouteTable(QString family);
    // The planner's refusals of the configuration's addresses, or empty.
    QCoro::Task<QString> refusedAddresses(WgConfig config);
    static QList<QHostAddress> peerEndpoints(const WgConfig& config);
    // A route note, once per run.
    void warnOnce(const QString& note);
    QCoro::Task<> pollPeers();

    void refuseConnection();
    void onStartWaitOver();
    void onWireGuardOutput();
    void onWireGuardFinished();
    void onGrpcMessage(const QByteArray& json, const QString& type);
    void onGrpcConnected();
    void onGrpcGaveUp(const QString& reason);

    void addPeers(const WgConfig& config);
    void dropPeersNotIn(const WgConfig& config);
    void setPeerState(const QString& publicKey, tunnelproto::PeerState state, int tryCount = 0);
    void sendCallback(const QString& publicKey);
    QString peerForEvent(const QString& head, const QString& tail) const;
    QString peerLabel(const QString& publicKey) const;

    void stage(tunnelproto::Stage name);
    void result(const QString& op, bool ok, const QString& error = {});
    void ringLine(const QString& text);
    static void warn(const QString& text);
    QString socketPath() const;

    SystemTools tools_;
    std::unique_ptr<UserSlots> slots_;
    QString connectionRefusal_;
    QTimer startWait_;
    State state_ = State::Idle;
    QString name_;
    WgConfig config_;
    // Routes this service added, to be removed exactly.
    QStringList routes_;
    QSet<QString> routeNotes_;
    QPointer<QProcess> wireguardGo_;
    QByteArray wireguardGoOutput_;
    bool expectingExit_ = false;
    // Lines go to the ring log from its reset at a start on.
    bool ringStarted_ = false;
    TunnelGrpcClient grpc_;
    QTimer peerPoll_;
    bool polling_ = false;
    QMap<QString, PeerTrack> peers_;
    QList<Job> jobs_;
    bool pumping_ = false;
    bool exitQueued_ = false;
};
