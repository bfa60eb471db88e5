#pragma once

#include "core/process/StdioHost.h"
#include "tunnel-service/PeerTracker.h"
#include "tunnel-service/RouteApplier.h"
#include "tunnel-service/ToolRunner.h"
#include "tunnel-service/TunnelGrpcClient.h"
#include "tunnel-service/UserSlots.h"
#include "tunnel-service/WgConfig.h"
#include "tunnel-service/WireGuardGoProcess.h"
#include "tunnel/TunnelServiceProtocol.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QTimer>
#include <memory>

// The tunnel itself: one WireGuard interface run by wireguard-go and set up
// with wg and ip.  Commands come from the program (start, stop), stage names,
// results and the ring log's lines go back to it; configuration pushes arrive
// over the program's gRPC service and are applied to the running interface
// without dropping its sessions; peer states go back the same way.  It runs
// as root: it opens no file of the user's.  Every job runs to its end before
// the next begins.  Beside it: the wireguard-go process (WireGuardGoProcess),
// the addresses and routes (RouteApplier) and what is known of each peer
// (PeerTracker).
class TunnelService : public StdioHost {
    Q_OBJECT
public:
    static constexpr int kPeerPollMs = 1000;
    // A connection that has no tunnel up or coming this long after it was
    // made is ended.
    static constexpr int kStartWaitMs = 5000;
    static constexpr int kInterfaceNameTries = 9;
    // The names the service gives its interfaces: any other could be one a
    // system VPN of the computer's needs.
    static constexpr const char* kNamePrefix = "tessaro";

    // Without `userSlots`, no per-user limit is kept.  `instance` names this
    // run for the cleanup after its end (see RouteApplier).
    explicit TunnelService(SystemTools tools, std::unique_ptr<UserSlots> userSlots = nullptr,
                           QString instance = {}, QObject* parent = nullptr);
    ~TunnelService() override;

    void handleCommand(const QJsonObject& command) override;
    // The program closed our input or a signal asked us to end: take the
    // interface down and finish.
    void handleInputClosed() override;
    void handleSignal(int signalNumber) override;
    // A line that cannot be read is refused on the connection, which then
    // ends: the program hears why instead of waiting for the idle end.
    void handleDroppedLine(JsonLinesEndpoint::Drop drop) override;

    // What a connection over its user's limit is told before it is closed.
    static QList<QJsonObject> connectionRefusal(const QString& why);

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

    void enqueue(Job job);
    void queueExit(int exitCode);
    QCoro::Task<> pump();
    QCoro::Task<> runStart(QJsonObject command);
    QCoro::Task<> runStop(bool reply);
    QCoro::Task<> runApply(qint64 id, QString text);
    QCoro::Task<QString> bringUp(WgConfig config, RouteApplier::Endpoints endpoints);
    QCoro::Task<> takeDown();
    // The asked-for name, or when an interface or a record has it (another
    // account's tunnel: the program asks for one name) the first free
    // "<name>-<n>".
    QCoro::Task<QString> freeInterfaceName(QString asked);
    QCoro::Task<> pollPeers();

    void onStartWaitOver();
    void onWireGuardEvent(const WireGuardGoEvent& event);
    void onWireGuardEnded(int exitCode);
    void onGrpcMessage(const QByteArray& json, const QString& type);
    void onGrpcConnected();
    void onGrpcGaveUp(const QString& reason);

    void sendCallback(const QString& publicKey);

    void stage(tunnelproto::Stage name);
    void result(const QString& op, bool ok, const QString& error = {});
    void ringLine(const QString& text);
    static void warn(const QString& text);

    SystemTools tools_;
    std::unique_ptr<UserSlots> slots_;
    // A line of the connection was refused: nothing after it is read.
    bool lineRefused_ = false;
    QTimer startWait_;
    State state_ = State::Idle;
    QString name_;
    WgConfig config_;
    WireGuardGoProcess wireguardGo_;
    RouteApplier routing_;
    // Lines go to the ring log from its reset at a start on.
    bool ringStarted_ = false;
    TunnelGrpcClient grpc_;
    QTimer peerPoll_;
    bool polling_ = false;
    PeerTracker peers_;
    QList<Job> jobs_;
    bool pumping_ = false;
    bool exitQueued_ = false;
};
