/*
 * Runs one WireGuard tunnel for one connection: commands, closed input, signals and gRPC
 * configuration pushes each become a Job, and pump runs the jobs one after another as coroutines,
 * so a start, an apply and a stop never interleave. state_ moves from Idle through Starting to
 * Running and ends at Stopped, and a start is accepted only from Idle. runStart checks the name,
 * the configuration, the TUN device, the endpoints and the user's slot before bringUp creates the
 * interface, and takeDown undoes it in reverse order. wireguard-go events and a one-second poll
 * feed PeerTracker, whose changes go back over gRPC through sendCallback, while stage, result and
 * ring lines go to the program's output.
 */
#include "tunnel-service/TunnelService.h"

#include "tunnel-service/ServiceLog.h"
#include "tunnel/GrpcEnvelope.h"
#include "tunnel/TunnelServiceProtocol.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using tunnelproto::PeerState;
using tunnelproto::Stage;

// Argument lists are built in statements of their own: an initializer list
// inside a co_await expression trips GCC 12 ("array used as initializer").

namespace {
// The command names as QStrings: matched against the incoming "cmd" and repeated as the "op" of
// each result line.
const QString kStart = QString::fromLatin1(tunnelproto::kCmdStart);
const QString kStop = QString::fromLatin1(tunnelproto::kCmdStop);

// A stage line is {"event": <stage event>, "stage": <stage text>}; each stage() call emits one.
QJsonObject stageLine(Stage name) {
    return {{QString::fromLatin1("event"), QString::fromLatin1(tunnelproto::kEventStage)},
            {QString::fromLatin1("stage"), tunnelproto::stageText(name)}};
}

QJsonObject resultLine(const QString& op, bool ok, const QString& error) {
    QJsonObject line{{QString::fromLatin1("event"), QString::fromLatin1(tunnelproto::kEventResult)},
                     {QString::fromLatin1("op"), op},
                     {QString::fromLatin1("ok"), ok}};
    // The "error" key is present only with a reason, so a successful result carries just event, op
    // and ok.
    if (!error.isEmpty())
        line.insert(QString::fromLatin1("error"), error);
    return line;
}

// IPv6 is on for the interface: without it there is no link-local address
// to turn off.
bool ipv6On(const QString& name) {
    // A missing or unreadable file counts as IPv6 off, as does any content other than "0" after
    // trimming.
    QFile disabled(QString::fromLatin1("/proc/sys/net/ipv6/conf/") + name +
                   QString::fromLatin1("/disable_ipv6"));
    return disabled.open(QIODevice::ReadOnly) && disabled.readAll().trimmed() == "0";
}

// Why the TUN device cannot be opened, or nothing when it can.  Opening it
// changes nothing until an interface is asked for.
QString tunDeviceProblem(const QString& path) {
    // O_CLOEXEC keeps the test descriptor from reaching a child process; on failure errno is read
    // before any other call can change it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

// Members are built in declaration order and the moved-from parameters are empty by then, so
// wireguardGo_ and routing_ must read tools_ and slots_, which are declared before them. routing_
// takes the slots' user id, or the service's own uid when no slots are kept; peers_ reports each
// peer change through sendCallback.
TunnelService::TunnelService(SystemTools tools, std::unique_ptr<UserSlots> userSlots,
                             QString instance, QObject* parent)
    : StdioHost(parent), tools_(std::move(tools)), slots_(std::move(userSlots)),
      wireguardGo_(tools_.wireguardGo),
      routing_(RoutingTools{tools_.ip, tools_.wg, tools_.nft}, slots_ ? slots_->uid() : ::getuid(),
               slots_.get(), std::move(instance)),
      peers_([this](const QString& publicKey) { sendCallback(publicKey); }) {
    connect(&wireguardGo_, &WireGuardGoProcess::peerEvent, this, &TunnelService::onWireGuardEvent);
    connect(&wireguardGo_, &WireGuardGoProcess::errorLine, this,
            [](const QString& line) { warn(QString::fromLatin1("wireguard-go: ") + line); });
    connect(&wireguardGo_, &WireGuardGoProcess::endedUnexpectedly, this,
            &TunnelService::onWireGuardEnded);
    startWait_.setSingleShot(true);
    startWait_.setInterval(kStartWaitMs);
    connect(&startWait_, &QTimer::timeout, this, &TunnelService::onStartWaitOver);
    // The wait counts from construction, which is when the connection was made.
    startWait_.start();
    peerPoll_.setInterval(kPeerPollMs);
    // The returned task is dropped; the coroutine runs to its end on its own.
    connect(&peerPoll_, &QTimer::timeout, this, [this] { pollPeers(); });
    connect(&grpc_, &TunnelGrpcClient::messageReceived, this, &TunnelService::onGrpcMessage);
    connect(&grpc_, &TunnelGrpcClient::connected, this, &TunnelService::onGrpcConnected);
    connect(&grpc_, &TunnelGrpcClient::gaveUp, this, &TunnelService::onGrpcGaveUp);
}

TunnelService::~TunnelService() = default;

// The same two lines handleDroppedLine sends when no start came yet.
QList<QJsonObject> TunnelService::connectionRefusal(const QString& why) {
    return {stageLine(Stage::denied), resultLine(kStart, false, why)};
}

void TunnelService::handleDroppedLine(JsonLinesEndpoint::Drop drop) {
    // Only the first unreadable line is answered, and none once the connection is already ending.
    if (lineRefused_ || exitQueued_)
        return;
    lineRefused_ = true;
    const QString why =
        drop == JsonLinesEndpoint::Drop::Overlong
            ? QString::fromLatin1("command refused: a line longer than %1 bytes")
                  .arg(tunnelproto::kMaxLineBytes)
            : QString::fromLatin1("command refused: a line that is not a JSON object in UTF-8");
    warn(why);
    // It stood for the start when none came yet, else for the stop; either
    // way the connection ends, and with it any tunnel.
    if (state_ == State::Idle) {
        stage(Stage::denied);
        result(kStart, false, why);
    } else {
        result(kStop, false, why);
    }
    // Queues a stop without a reply of its own, then the exit; the result above is the program's
    // answer.
    handleInputClosed();
}

void TunnelService::onStartWaitOver() {
    // A running tunnel keeps the connection, and a queued exit is ending it already.
    if (state_ == State::Running || exitQueued_)
        return;
    if (state_ == State::Starting) {
        startWait_.start(); // asked again once this start is through
        return;
    }
    // Idle or Stopped, for instance after a refused start, ends the connection with exit code 0.
    warn(QString::fromLatin1("no tunnel started within %1 s: ending the connection")
             .arg(kStartWaitMs / 1000));
    handleInputClosed();
}

// After a refused line every later command is ignored, even a stop.
void TunnelService::handleCommand(const QJsonObject& command) {
    if (lineRefused_)
        return;
    const QString cmd = command.value(QString::fromLatin1("cmd")).toString();
    if (cmd == kStart) {
        enqueue(Job(Job::Kind::Start, command));
    } else if (cmd == kStop) {
        // Only an explicit stop is answered with a result; the exit queued behind it ends the
        // connection, and enqueue drops every job that comes after that.
        Job stop(Job::Kind::Stop);
        stop.reply = true;
        enqueue(stop);
        queueExit(0);
    } else {
        warn(QString::fromLatin1("unknown command ignored"));
    }
}

void TunnelService::handleInputClosed() {
    // Stop without reply, then exit; a second call changes nothing, since enqueue and queueExit
    // both return early once an exit is queued.
    enqueue(Job(Job::Kind::Stop));
    queueExit(0);
}

void TunnelService::handleSignal(int signalNumber) {
    warn(QString::fromLatin1("signal %1: taking the tunnel down").arg(signalNumber));
    handleInputClosed();
}

// Jobs appended while pump awaits are picked up by its running loop, so a new pump starts only
// when none runs.
void TunnelService::enqueue(Job job) {
    if (exitQueued_)
        return;
    jobs_.append(std::move(job));
    if (!pumping_)
        pump();
}

// The exit goes behind every job already queued: start, stop, exit runs the stop before finishing.
// Only the first exit code counts: onWireGuardEnded's 1 after a stop's 0 leaves 0.
void TunnelService::queueExit(int exitCode) {
    if (exitQueued_)
        return;
    Job exit(Job::Kind::Exit);
    exit.exitCode = exitCode;
    jobs_.append(exit);
    exitQueued_ = true;
    if (!pumping_)
        pump();
}

// Called without co_await, it runs until its first suspension and the caller then returns. Each
// job is taken off the list before it is awaited, so jobs appended during the await never disturb
// it.
QCoro::Task<> TunnelService::pump() {
    pumping_ = true;
    while (!jobs_.isEmpty()) {
        const Job job = jobs_.takeFirst();
        switch (job.kind) {
        case Job::Kind::Start:
            co_await runStart(job.command);
            break;
        case Job::Kind::Stop:
            co_await runStop(job.reply);
            break;
        case Job::Kind::Apply:
            co_await runApply(job.pushId, job.text);
            break;
        case Job::Kind::Exit:
            jobs_.clear();
            // finished is emitted only after routing_'s lookups are answered.
            co_await routing_.lookupsAnswered();
            pumping_ = false;
            emit finished(job.exitCode);
            co_return;
        }
    }
    pumping_ = false;
}

QCoro::Task<> TunnelService::runStart(QJsonObject command) {
    // Only from Idle: a second start, even after a stop, is refused without touching the tunnel.
    if (state_ != State::Idle) {
        result(kStart, false, QString::fromLatin1("the tunnel was already started"));
        co_return;
    }
    // Set before the first await, so onStartWaitOver waits on instead of ending the connection
    // mid-start.
    state_ = State::Starting;
    stage(Stage::preparing);

    name_ = command.value(QString::fromLatin1("name")).toString();
    // The name must be a valid interface name and carry the service's prefix; otherwise no
    // interface is touched.
    if (!tunnelproto::isValidInterfaceName(name_) ||
        !name_.startsWith(QLatin1String(kNamePrefix))) {
        state_ = State::Stopped;
        stage(Stage::denied);
        result(kStart, false,
               QString::fromLatin1("invalid tunnel name (the service's names begin with \"%1\")")
                   .arg(QLatin1String(kNamePrefix)));
        co_return;
    }
    // The asked-for name for now; bringUp may switch to a numbered one.
    routing_.setInterface(name_);
    WgConfigParseResult parsed =
        WgConfig::parse(command.value(QString::fromLatin1("config")).toString());
    // A configuration without any Address is refused like an unreadable one, with "no Address" as
    // its error.
    if (parsed.config && parsed.config->addresses.isEmpty())
        parsed = {std::nullopt, QString::fromLatin1("no Address")};
    if (!parsed.config) {
        state_ = State::Stopped;
        warn(QString::fromLatin1("configuration refused: ") + parsed.error);
        stage(Stage::denied);
        result(kStart, false, QString::fromLatin1("configuration refused: ") + parsed.error);
        co_return;
    }
    // Without it wireguard-go would fail deep in its log; this names the device.
    if (const QString problem = tunDeviceProblem(tools_.tunDevice); !problem.isEmpty()) {
        state_ = State::Stopped;
        const QString error = QString::fromLatin1("the TUN device ") + tools_.tunDevice +
                              QString::fromLatin1(" cannot be opened: ") + problem;
        warn(error);
        stage(Stage::denied);
        result(kStart, false, error);
        co_return;
    }
    // Looked up before any lock: a name that takes long holds nobody else.
    const RouteApplier::Endpoints endpoints = co_await routing_.resolve(*parsed.config);
    // Refusals are judged against the endpoints just resolved.
    if (const QString refused = co_await routing_.refusals(*parsed.config, endpoints);
        !refused.isEmpty()) {
        state_ = State::Stopped;
        warn(QString::fromLatin1("configuration refused: ") + refused);
        stage(Stage::denied);
        result(kStart, false, QString::fromLatin1("configuration refused: ") + refused);
        co_return;
    }
    // Kept for after the start; a missing port reads as 0 and a missing secret as empty, and then
    // no gRPC link is made.
    const int grpcPort = command.value(QString::fromLatin1("grpcPort")).toInt();
    const QByteArray grpcSecret =
        command.value(QString::fromLatin1("grpcSecret")).toString().toLatin1();

    if (slots_) {
        // Under the routes lock, where other starts look at the slots: a slot
        // they look at would seem taken.
        QString refused = co_await routing_.lock();
        // A refused lock leaves its reason in refused; then no slot is taken and nothing is
        // unlocked.
        if (refused.isEmpty()) {
            refused = slots_->takeTunnel();
            routing_.unlock();
        }
        if (!refused.isEmpty()) {
            state_ = State::Stopped;
            warn(QString::fromLatin1("start of user %1 refused: ").arg(slots_->uid()) + refused);
            stage(Stage::denied);
            result(kStart, false, refused);
            co_return;
        }
    }

    // Only a start that passed every check resets the ring log; the refusals above write no ring
    // lines, since ringLine does nothing before this.
    ringStarted_ = true;
    emit output(QJsonObject{
        {QString::fromLatin1("event"), QString::fromLatin1(tunnelproto::kEventRingReset)}});

    stage(Stage::connecting);
    ringLine(QString::fromLatin1("Tunnel ") + name_ + QString::fromLatin1(" starting"));
    // Empty on success, else the reason.
    const QString error = co_await bringUp(*parsed.config, endpoints);
    if (!error.isEmpty()) {
        warn(QString::fromLatin1("start failed: ") + error);
        ringLine(QString::fromLatin1("Tunnel ") + name_ + QString::fromLatin1(" failed: ") + error);
        // Undoes whatever bringUp got done, the slot included, and reports disconnected rather
        // than denied, since setup had begun.
        co_await takeDown();
        state_ = State::Stopped;
        stage(Stage::disconnected);
        result(kStart, false, error);
        co_return;
    }
    state_ = State::Running;
    ringLine(QString::fromLatin1("Tunnel ") + name_ + QString::fromLatin1(" up"));
    stage(Stage::connected);
    result(kStart, true);
    // The first poll runs at once instead of a second later.
    peerPoll_.start();
    pollPeers();
    // gRPC starts only with both a positive port and a non-empty secret.
    if (grpcPort > 0 && !grpcSecret.isEmpty())
        grpc_.connectTo(grpcPort, grpcSecret);
}

// The lock is held from choosing the name through starting wireguard-go and let go on every path
// out; the later steps run without it. Each failure returns a reason and leaves the cleanup to
// runStart's takeDown.
QCoro::Task<QString> TunnelService::bringUp(WgConfig config, RouteApplier::Endpoints endpoints) {
    // Chosen and made under the lock: two starts at once asking for one name
    // would both find it free.
    if (const QString why = co_await routing_.lock(); !why.isEmpty())
        co_return why;
    // A killed tunnel's name is free again once what it left is gone.
    co_await routing_.removeDead();
    const QString asked = name_;
    // Empty when every candidate is taken; name_ is then set back so the message names the
    // asked-for interface.
    name_ = co_await freeInterfaceName(asked);
    if (name_.isEmpty()) {
        routing_.unlock();
        name_ = asked;
        co_return QString::fromLatin1("an interface named ") + asked +
            QString::fromLatin1(" already exists");
    }
    routing_.setInterface(name_);
    // Started under the lock, so no other start picks the same name before this interface exists.
    const QString started = co_await wireguardGo_.start(name_);
    routing_.unlock();
    if (!started.isEmpty())
        co_return started;

    // Peers are registered before setconf, so events that follow it can be matched to them.
    peers_.add(config);
    config_ = config;
    const QStringList setconfArgs{QString::fromLatin1("setconf"), name_,
                                  QString::fromLatin1("/dev/stdin")};
    // The configuration reaches wg on its stdin through /dev/stdin, so no file is written.
    const ToolResult setconf =
        co_await runTool(tools_.wg, setconfArgs, config.toSetconfText(), 10000, true);
    if (!setconf.ok())
        co_return QString::fromLatin1("wg setconf failed");
    // No link-local address: it would answer every account on the computer,
    // through lo, where the guard's interface rule does not look.
    const QStringList linkLocalArgs{
        QString::fromLatin1("link"),        QString::fromLatin1("set"),
        QString::fromLatin1("dev"),         name_,
        QString::fromLatin1("addrgenmode"), QString::fromLatin1("none")};
    // A failed ip call is tolerated only when IPv6 is off for the interface, since then there is
    // no link-local address.
    if (!(co_await runTool(tools_.ip, linkLocalArgs)).ok() && ipv6On(name_))
        co_return QString::fromLatin1("the interface's link-local address could not be turned off");
    const QStringList upArgs{QString::fromLatin1("link"), QString::fromLatin1("set"),
                             QString::fromLatin1("dev"), name_, QString::fromLatin1("up")};
    const ToolResult up = co_await runTool(tools_.ip, upArgs);
    if (!up.ok())
        co_return QString::fromLatin1("the interface could not be brought up");
    // Planned again under the lock: another start may have come between.
    co_return co_await routing_.apply(config, endpoints);
}

// Starting and Running take the tunnel down between disconnecting and disconnected stages; Idle
// just becomes Stopped, so a later start is refused; Stopped does nothing. A result, always ok,
// goes out only with reply.
QCoro::Task<> TunnelService::runStop(bool reply) {
    if (state_ == State::Running || state_ == State::Starting) {
        stage(Stage::disconnecting);
        ringLine(QString::fromLatin1("Tunnel ") + name_ + QString::fromLatin1(" stopping"));
        if (grpc_.isConnected()) {
            // Every peer is marked stopping while the gRPC stream can still carry it.
            for (const QString& key : peers_.keys())
                peers_.setState(key, PeerState::stopping);
            // Lets the last callbacks leave before the call is cancelled.
            co_await QCoro::sleepFor(100ms);
        }
        co_await takeDown();
        state_ = State::Stopped;
        ringLine(QString::fromLatin1("Tunnel ") + name_ + QString::fromLatin1(" stopped"));
        stage(Stage::disconnected);
    } else if (state_ == State::Idle) {
        state_ = State::Stopped;
    }
    if (reply)
        result(kStop, true);
}

QCoro::Task<> TunnelService::takeDown() {
    // Polling and gRPC end first, so nothing reads or reports a tunnel being removed.
    peerPoll_.stop();
    grpc_.close();
    // Exactly the routes we added, while the interface still holds them.
    co_await routing_.removeRoutes();
    co_await wireguardGo_.stop();
    // The guard stays until the addresses went with the interface.
    co_await routing_.removeGuard();
    // The user's slot is let go last, after routes, interface and guard are gone.
    peers_.clear();
    if (slots_)
        slots_->releaseTunnel();
}

QCoro::Task<> TunnelService::runApply(qint64 id, QString text) {
    // Only a running tunnel takes pushes; an ignored push gets no answer.
    if (state_ != State::Running) {
        warn(QString::fromLatin1("configuration %1 ignored: the tunnel is not up").arg(id));
        co_return;
    }
    const WgConfigParseResult parsed = WgConfig::parse(text);
    if (!parsed.config || parsed.config->addresses.isEmpty()) {
        // Not acknowledged: the program counts it as unanswered.
        const QString why = parsed.config ? QString::fromLatin1("no Address") : parsed.error;
        warn(QString::fromLatin1("configuration %1 refused: %2").arg(id).arg(why));
        ringLine(QString::fromLatin1("Configuration %1 refused: %2").arg(id).arg(why));
        co_return;
    }
    const WgConfig next = *parsed.config;
    const RouteApplier::Endpoints endpoints = co_await routing_.resolve(next);
    // Each await is followed by a state check: onWireGuardEnded may have stopped the tunnel
    // meanwhile, and then nothing more is changed or reported.
    if (state_ != State::Running)
        co_return;
    if (const QString refused = co_await routing_.refusals(next, endpoints); !refused.isEmpty()) {
        if (state_ != State::Running)
            co_return;
        warn(QString::fromLatin1("configuration %1 refused: %2").arg(id).arg(refused));
        ringLine(QString::fromLatin1("Configuration %1 refused: %2").arg(id).arg(refused));
        co_return;
    }
    if (state_ != State::Running)
        co_return;
    const WgConfig previous = config_;
    // The new peers are added before syncconf so their events are matched; a failure drops again
    // those not in the previous configuration.
    peers_.add(next);
    config_ = next;
    const QStringList syncArgs{QString::fromLatin1("syncconf"), name_,
                               QString::fromLatin1("/dev/stdin")};
    // syncconf changes only what differs: sessions of unchanged peers live on.
    const ToolResult sync =
        co_await runTool(tools_.wg, syncArgs, next.toSetconfText(routing_.mark()), 10000, true);
    if (state_ != State::Running)
        co_return;
    if (!sync.ok()) {
        warn(QString::fromLatin1("configuration %1 not applied: wg syncconf failed").arg(id));
        ringLine(QString::fromLatin1("Configuration %1 not applied").arg(id));
        config_ = previous;
        peers_.dropNotIn(previous);
        co_return;
    }
    const QString routed = co_await routing_.apply(next, endpoints);
    if (state_ != State::Running)
        co_return;
    if (!routed.isEmpty()) {
        // Not acknowledged, and WireGuard's peers as they were.
        warn(QString::fromLatin1("configuration %1 not applied: %2").arg(id).arg(routed));
        ringLine(QString::fromLatin1("Configuration %1 not applied: %2").arg(id).arg(routed));
        config_ = previous;
        // The rollback's own result is not checked.
        co_await runTool(tools_.wg, syncArgs, previous.toSetconfText(routing_.mark()), 10000, true);
        peers_.dropNotIn(previous);
        co_return;
    }
    // Success drops the peers the new configuration removed and acknowledges with the push id:
    // push 7 gives the ring line "Configuration 7 applied" and an ack with id 7.
    peers_.dropNotIn(next);
    ringLine(QString::fromLatin1("Configuration %1 applied").arg(id));
    grpc_.send(id, QString::fromLatin1("ack"), QString::fromLatin1("applied"));
}

// Candidates are the asked-for name, then "-1" to "-9" forms, each checked against held names,
// existing interfaces and leftover wireguard-go sockets; empty when all ten are taken.
QCoro::Task<QString> TunnelService::freeInterfaceName(QString asked) {
    constexpr qsizetype kMaxNameLength = 15; // the kernel's, without its NUL
    // Read once, before the loop.
    const QStringList held = routing_.heldNames();
    for (int n = 0; n <= kInterfaceNameTries; ++n) {
        // Cutting to 13 characters leaves room for "-" and one digit: "abcdefghijklmno" gives
        // "abcdefghijklm-1", 15 characters; two-digit numbers would need a shorter cut.
        const QString name =
            n == 0 ? asked : asked.left(kMaxNameLength - 2) + QLatin1Char('-') + QString::number(n);
        // A control socket without its interface is a wireguard-go still ending.
        if (!held.contains(name) && !co_await routing_.interfaceExists(name) &&
            !QFileInfo::exists(WireGuardGoProcess::socketPath(name)))
            co_return name;
    }
    co_return QString();
}

QCoro::Task<> TunnelService::pollPeers() {
    // polling_ skips a timer tick while a poll still awaits wg.
    if (polling_ || state_ != State::Running)
        co_return;
    polling_ = true;
    const QStringList handshakeArgs{QString::fromLatin1("show"), name_,
                                    QString::fromLatin1("latest-handshakes")};
    const ToolResult handshakes = co_await runTool(tools_.wg, handshakeArgs, {}, 5000, true);
    const QStringList endpointArgs{QString::fromLatin1("show"), name_,
                                   QString::fromLatin1("endpoints")};
    const ToolResult endpoints = co_await runTool(tools_.wg, endpointArgs, {}, 5000, true);
    // Cleared before the state check, so the next tick can poll again either way.
    polling_ = false;
    if (state_ != State::Running)
        co_return;
    // Only successful outputs are read; a failed call leaves the peers as they were.
    if (endpoints.ok())
        peers_.readEndpoints(endpoints.output);
    if (handshakes.ok())
        peers_.readHandshakes(handshakes.output);
}

void TunnelService::onWireGuardEvent(const WireGuardGoEvent& event) {
    // An event whose key matches no known peer is dropped.
    const QString key = peers_.peerForEvent(event.keyHead, event.keyTail);
    if (key.isEmpty())
        return;
    const QString label = peers_.label(key);
    switch (event.kind) {
    case WireGuardGoEvent::Kind::SendingInitiation:
        ringLine(QString::fromLatin1("Sending handshake initiation to peer ") + label);
        peers_.setState(key, PeerState::sendingHandshake);
        break;
    // Received responses and initiations are only logged; states change on an initiation sent, a
    // retry or a send failure.
    case WireGuardGoEvent::Kind::ReceivedResponse:
        ringLine(QString::fromLatin1("Receiving handshake response from peer ") + label);
        break;
    case WireGuardGoEvent::Kind::ReceivedInitiation:
        ringLine(QString::fromLatin1("Receiving handshake initiation from peer ") + label);
        break;
    case WireGuardGoEvent::Kind::Retrying:
        ringLine(QString::fromLatin1("Handshake for peer %1 did not complete after %2 seconds, "
                                     "retrying try %3")
                     .arg(label)
                     .arg(event.afterSeconds)
                     .arg(event.tryCount));
        peers_.setState(key, PeerState::handshakeFailedForRetrying, event.tryCount);
        break;
    case WireGuardGoEvent::Kind::SendFailed:
        ringLine(QString::fromLatin1("Handshake initiation to peer ") + label +
                 QString::fromLatin1(" could not be sent"));
        peers_.setState(key, PeerState::handshakeFailedForNetwork);
        break;
    }
}

// Logged in any state; only a running tunnel is marked Stopped, its poll and gRPC ended, and the
// connection ended with exit code 1 unless an exit is already queued.
void TunnelService::onWireGuardEnded(int exitCode) {
    warn(QString::fromLatin1("wireguard-go ended unexpectedly (exit code %1)").arg(exitCode));
    ringLine(QString::fromLatin1("Tunnel ") + name_ +
             QString::fromLatin1(" lost its wireguard-go"));
    if (state_ == State::Running) {
        state_ = State::Stopped;
        peerPoll_.stop();
        grpc_.close();
        stage(Stage::disconnected);
        queueExit(1);
    }
}

void TunnelService::onGrpcMessage(const QByteArray& json, const QString& type) {
    // Every message must parse as an envelope, stop_server included.
    const auto envelope = grpc_envelope::parseEnvelope(json);
    if (!envelope) {
        warn(QString::fromLatin1("unreadable message from the program"));
        return;
    }
    if (type == QLatin1String("stop_server")) {
        // The program's server goes away now; the tunnel's stop follows.
        ringLine(QString::fromLatin1("gRPC server stopping"));
        // Only the gRPC link closes; the tunnel stays up.
        grpc_.close();
        return;
    }
    // A configuration is queued as an Apply job behind any running job; other message types are
    // ignored.
    if (type == QLatin1String("configuration")) {
        if (!envelope->id) {
            warn(QString::fromLatin1("configuration without an id ignored"));
            return;
        }
        Job apply(Job::Kind::Apply);
        apply.pushId = *envelope->id;
        apply.text = envelope->text;
        enqueue(apply);
    }
}

// Only logged: the tunnel keeps running without the link.
void TunnelService::onGrpcGaveUp(const QString& reason) {
    warn(reason + QString::fromLatin1(": not calling it again"));
    ringLine(QString::fromLatin1("gRPC link ended: ") + reason);
}

void TunnelService::onGrpcConnected() {
    // Whatever happened before the stream was up is told once now.
    for (const QString& key : peers_.keys()) {
        if (peers_.hasState(key))
            sendCallback(key);
    }
}

void TunnelService::sendCallback(const QString& publicKey) {
    // Callbacks while disconnected are dropped; onGrpcConnected sends the current states once the
    // link is up.
    if (!grpc_.isConnected())
        return;
    // Callbacks use id 0, unlike acks, which carry their push id.
    grpc_.send(0, QString::fromLatin1("callback"), peers_.callbackText(publicKey));
}

void TunnelService::stage(Stage name) {
    emit output(stageLine(name));
}

void TunnelService::result(const QString& op, bool ok, const QString& error) {
    emit output(resultLine(op, ok, error));
}

void TunnelService::ringLine(const QString& text) {
    // Nothing goes to the ring log before a start has reset it.
    if (!ringStarted_)
        return;
    // Stamped here: the watcher tells lines apart by their time.
    const qint64 timeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    emit output(QJsonObject{
        {QString::fromLatin1("event"), QString::fromLatin1(tunnelproto::kEventRingLine)},
        {QString::fromLatin1("time"), timeNs},
        {QString::fromLatin1("text"), text}});
}

void TunnelService::warn(const QString& text) {
    // Goes to the service log only, never to the program's output.
    serviceLog(text);
}
