#include "tunnel-service/TunnelService.h"

#include "models/OrderedJson.h"
#include "tunnel-service/WireGuardGoLog.h"
#include "tunnel/GrpcEnvelope.h"
#include "tunnel/TunnelServiceProtocol.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using tunnelproto::PeerState;
using tunnelproto::Stage;

// Argument lists are built in statements of their own: an initializer list
// inside a co_await expression trips GCC 12 ("array used as initializer").

namespace {
const QString kStart = QString::fromLatin1(tunnelproto::kCmdStart);
const QString kStop = QString::fromLatin1(tunnelproto::kCmdStop);

// Why the TUN device cannot be opened, or nothing when it can.  Opening it
// changes nothing until an interface is asked for.
QString tunDeviceProblem(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString familyFlag(const QString& addressOrNetwork) {
    return addressOrNetwork.contains(QLatin1Char(':')) ? QString::fromLatin1("-6")
                                                       : QString::fromLatin1("-4");
}
} // namespace

TunnelService::TunnelService(SystemTools tools, std::unique_ptr<UserSlots> userSlots,
                             QObject* parent)
    : StdioHost(parent), tools_(std::move(tools)), slots_(std::move(userSlots)) {
    if (slots_)
        connectionRefusal_ = slots_->takeConnection();
    if (!connectionRefusal_.isEmpty()) {
        // Told once the connection is wired up, then the end.
        QTimer::singleShot(0, this, &TunnelService::refuseConnection);
        return;
    }
    startWait_.setSingleShot(true);
    startWait_.setInterval(kStartWaitMs);
    connect(&startWait_, &QTimer::timeout, this, &TunnelService::onStartWaitOver);
    startWait_.start();
    peerPoll_.setInterval(kPeerPollMs);
    connect(&peerPoll_, &QTimer::timeout, this, [this] { pollPeers(); });
    connect(&grpc_, &TunnelGrpcClient::messageReceived, this, &TunnelService::onGrpcMessage);
    connect(&grpc_, &TunnelGrpcClient::connected, this, &TunnelService::onGrpcConnected);
    connect(&grpc_, &TunnelGrpcClient::gaveUp, this, &TunnelService::onGrpcGaveUp);
}

TunnelService::~TunnelService() {
    if (wireguardGo_) {
        // wireguard-go removes its interface on SIGTERM.
        disconnect(wireguardGo_, nullptr, this, nullptr);
        wireguardGo_->terminate();
        wireguardGo_->waitForFinished(3000);
    }
}

void TunnelService::refuseConnection() {
    warn(QString::fromLatin1("connection of user %1 refused: ").arg(slots_->uid()) +
         connectionRefusal_);
    stage(Stage::denied);
    result(kStart, false, connectionRefusal_);
    queueExit(0);
}

void TunnelService::onStartWaitOver() {
    if (state_ == State::Running || exitQueued_)
        return;
    if (state_ == State::Starting) {
        startWait_.start(); // asked again once this start is through
        return;
    }
    warn(QString::fromLatin1("no tunnel started within %1 s: ending the connection")
             .arg(kStartWaitMs / 1000));
    handleInputClosed();
}

void TunnelService::handleCommand(const QJsonObject& command) {
    if (!connectionRefusal_.isEmpty())
        return;
    const QString cmd = command.value(QString::fromLatin1("cmd")).toString();
    if (cmd == kStart) {
        enqueue(Job(Job::Kind::Start, command));
    } else if (cmd == kStop) {
        Job stop(Job::Kind::Stop);
        stop.reply = true;
        enqueue(stop);
        queueExit(0);
    } else {
        warn(QString::fromLatin1("unknown command ignored"));
    }
}

void TunnelService::handleInputClosed() {
    enqueue(Job(Job::Kind::Stop));
    queueExit(0);
}

void TunnelService::handleSignal(int signalNumber) {
    warn(QString::fromLatin1("signal %1: taking the tunnel down").arg(signalNumber));
    handleInputClosed();
}

void TunnelService::enqueue(Job job) {
    if (exitQueued_)
        return;
    jobs_.append(std::move(job));
    if (!pumping_)
        pump();
}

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
            pumping_ = false;
            emit finished(job.exitCode);
            co_return;
        }
    }
    pumping_ = false;
}

QCoro::Task<> TunnelService::runStart(QJsonObject command) {
    if (state_ != State::Idle) {
        result(kStart, false, QString::fromLatin1("the tunnel was already started"));
        co_return;
    }
    state_ = State::Starting;
    stage(Stage::preparing);

    name_ = command.value(QString::fromLatin1("name")).toString();
    if (!tunnelproto::isValidInterfaceName(name_)) {
        state_ = State::Stopped;
        stage(Stage::denied);
        result(kStart, false, QString::fromLatin1("invalid tunnel name"));
        co_return;
    }
    WgConfigParseResult parsed =
        WgConfig::parse(command.value(QString::fromLatin1("config")).toString());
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
    if (const QString refused = co_await refusedAddresses(*parsed.config); !refused.isEmpty()) {
        state_ = State::Stopped;
        warn(QString::fromLatin1("configuration refused: ") + refused);
        stage(Stage::denied);
        result(kStart, false, QString::fromLatin1("configuration refused: ") + refused);
        co_return;
    }
    const int grpcPort = command.value(QString::fromLatin1("grpcPort")).toInt();
    const QByteArray grpcSecret =
        command.value(QString::fromLatin1("grpcSecret")).toString().toLatin1();

    if (slots_) {
        if (const QString refused = slots_->takeTunnel(); !refused.isEmpty()) {
            state_ = State::Stopped;
            warn(QString::fromLatin1("start of user %1 refused: ").arg(slots_->uid()) + refused);
            stage(Stage::denied);
            result(kStart, false, refused);
            co_return;
        }
    }

    ringStarted_ = true;
    emit output(QJsonObject{
        {QString::fromLatin1("event"), QString::fromLatin1(tunnelproto::kEventRingReset)}});

    stage(Stage::connecting);
    ringLine(QString::fromLatin1("Tunnel ") + name_ + QString::fromLatin1(" starting"));
    const QString error = co_await bringUp(*parsed.config);
    if (!error.isEmpty()) {
        warn(QString::fromLatin1("start failed: ") + error);
        ringLine(QString::fromLatin1("Tunnel ") + name_ + QString::fromLatin1(" failed: ") + error);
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
    peerPoll_.start();
    pollPeers();
    if (grpcPort > 0 && !grpcSecret.isEmpty())
        grpc_.connectTo(grpcPort, grpcSecret);
}

QCoro::Task<QString> TunnelService::bringUp(const WgConfig& config) {
    if (co_await linkExists())
        co_return QString::fromLatin1("an interface named ") + name_ +
            QString::fromLatin1(" already exists");

    // A wireguard-go of the same name that is still ending holds the control
    // socket for a moment; a new one would fail to listen.
    for (int waited = 0; QFileInfo::exists(socketPath()); waited += 50) {
        if (waited >= kSocketWaitMs)
            co_return QString::fromLatin1("the tunnel name is in use");
        co_await QCoro::sleepFor(50ms);
    }

    auto* process = new QProcess(this);
    wireguardGo_ = process;
    wireguardGoOutput_.clear();
    expectingExit_ = false;
    process->setProgram(tools_.wireguardGo);
    process->setArguments({QString::fromLatin1("-f"), name_});
    QProcessEnvironment env = toolEnvironment();
    // Its verbose log is where handshakes show.
    env.insert(QString::fromLatin1("LOG_LEVEL"), QString::fromLatin1("debug"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(process, &QProcess::readyReadStandardOutput, this, &TunnelService::onWireGuardOutput);
    connect(process, &QProcess::finished, this, &TunnelService::onWireGuardFinished);
    process->start(QIODevice::ReadOnly);
    if (!co_await qCoro(process).waitForStarted(5s))
        co_return QString::fromLatin1("wireguard-go did not start");
    if (!co_await waitForSocket())
        co_return QString::fromLatin1("wireguard-go did not create its interface");

    addPeers(config);
    config_ = config;
    const QStringList setconfArgs{QString::fromLatin1("setconf"), name_,
                                  QString::fromLatin1("/dev/stdin")};
    const ToolResult setconf =
        co_await runTool(tools_.wg, setconfArgs, config.toSetconfText(), 10000, true);
    if (!setconf.ok())
        co_return QString::fromLatin1("wg setconf failed");
    if (!co_await applyAddresses({}, config.addresses))
        co_return QString::fromLatin1("the interface address could not be set");
    const QStringList upArgs{QString::fromLatin1("link"), QString::fromLatin1("set"),
                             QString::fromLatin1("dev"), name_, QString::fromLatin1("up")};
    const ToolResult up = co_await runTool(tools_.ip, upArgs);
    if (!up.ok())
        co_return QString::fromLatin1("the interface could not be brought up");
    co_await applyRoutes(config);
    co_return QString();
}

QCoro::Task<> TunnelService::runStop(bool reply) {
    if (state_ == State::Running || state_ == State::Starting) {
        stage(Stage::disconnecting);
        ringLine(QString::fromLatin1("Tunnel ") + name_ + QString::fromLatin1(" stopping"));
        if (grpc_.isConnected()) {
            for (const QString& key : peers_.keys())
                setPeerState(key, PeerState::stopping);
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
    peerPoll_.stop();
    grpc_.close();
    // Exactly the routes we added, while the interface still holds them.
    for (const QString& route : QStringList(routes_))
        co_await removeRoute(route);
    routeNotes_.clear();
    if (QProcess* process = wireguardGo_) {
        expectingExit_ = true;
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!co_await qCoro(process).waitForFinished(3s) && wireguardGo_) {
                process->kill();
                co_await qCoro(process).waitForFinished(1s);
            }
        }
    }
    // Nothing more to remove: the interface is wireguard-go's tun, which is not
    // persistent and goes with the process.  Deleting it by name here could hit
    // the interface of a newer service of the same name.
    if (wireguardGo_)
        wireguardGo_->deleteLater();
    wireguardGo_ = nullptr;
    peers_.clear();
    routes_.clear();
    if (slots_)
        slots_->releaseTunnel();
}

QCoro::Task<> TunnelService::runApply(qint64 id, QString text) {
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
    if (const QString refused = co_await refusedAddresses(next); !refused.isEmpty()) {
        if (state_ != State::Running)
            co_return;
        warn(QString::fromLatin1("configuration %1 refused: %2").arg(id).arg(refused));
        ringLine(QString::fromLatin1("Configuration %1 refused: %2").arg(id).arg(refused));
        co_return;
    }
    if (state_ != State::Running)
        co_return;
    const WgConfig previous = config_;
    addPeers(next);
    config_ = next;
    const QStringList syncArgs{QString::fromLatin1("syncconf"), name_,
                               QString::fromLatin1("/dev/stdin")};
    // syncconf changes only what differs: sessions of unchanged peers live on.
    const ToolResult sync =
        co_await runTool(tools_.wg, syncArgs, next.toSetconfText(), 10000, true);
    if (state_ != State::Running)
        co_return;
    if (!sync.ok()) {
        warn(QString::fromLatin1("configuration %1 not applied: wg syncconf failed").arg(id));
        ringLine(QString::fromLatin1("Configuration %1 not applied").arg(id));
        config_ = previous;
        dropPeersNotIn(previous);
        co_return;
    }
    dropPeersNotIn(next);
    const bool addressesOk = co_await applyAddresses(previous.addresses, next.addresses);
    co_await applyRoutes(next);
    if (state_ != State::Running)
        co_return;
    if (!addressesOk) {
        warn(QString::fromLatin1("configuration %1: an address could not be changed").arg(id));
        co_return;
    }
    ringLine(QString::fromLatin1("Configuration %1 applied").arg(id));
    grpc_.send(id, QString::fromLatin1("ack"), QString::fromLatin1("applied"));
}

QCoro::Task<bool> TunnelService::waitForSocket() {
    const QString path = socketPath();
    for (int waited = 0; waited < kSocketWaitMs; waited += 50) {
        if (!wireguardGo_ || wireguardGo_->state() == QProcess::NotRunning)
            co_return false;
        if (QFileInfo::exists(path))
            co_return true;
        co_await QCoro::sleepFor(50ms);
    }
    co_return false;
}

QCoro::Task<bool> TunnelService::linkExists() {
    const QStringList showArgs{QString::fromLatin1("link"), QString::fromLatin1("show"),
                               QString::fromLatin1("dev"), name_};
    const ToolResult show = co_await runTool(tools_.ip, showArgs, {}, 5000, true);
    co_return show.ok();
}

QCoro::Task<bool> TunnelService::applyAddresses(QStringList before, QStringList after) {
    // Host addresses without a prefix route: every network the tunnel reaches
    // is a route the planner decided.
    const auto hosts = [](const QStringList& addresses) {
        QStringList out;
        for (const QString& address : addresses) {
            const QString host = routeplan::hostPrefix(address);
            if (!host.isEmpty() && !out.contains(host))
                out.append(host);
        }
        return out;
    };
    before = hosts(before);
    after = hosts(after);
    bool ok = true;
    for (const QString& address : before) {
        if (after.contains(address))
            continue;
        const QStringList addressDelArgs{familyFlag(address),        QString::fromLatin1("address"),
                                         QString::fromLatin1("del"), address,
                                         QString::fromLatin1("dev"), name_};
        const ToolResult del = co_await runTool(tools_.ip, addressDelArgs);
        ok = ok && del.ok();
    }
    for (const QString& address : after) {
        if (before.contains(address))
            continue;
        const QStringList addressAddArgs{familyFlag(address),
                                         QString::fromLatin1("address"),
                                         QString::fromLatin1("add"),
                                         address,
                                         QString::fromLatin1("dev"),
                                         name_,
                                         QString::fromLatin1("noprefixroute")};
        const ToolResult add = co_await runTool(tools_.ip, addressAddArgs);
        ok = ok && add.ok();
    }
    co_return ok;
}

QCoro::Task<std::optional<QList<routeplan::TableRoute>>>
TunnelService::readRouteTable(QString family) {
    // Every table a rule looks up: a route of ours in main can take traffic
    // from a route there as much as from one in main.
    const QStringList ruleArgs{family, QString::fromLatin1("-j"), QString::fromLatin1("rule"),
                               QString::fromLatin1("show")};
    const ToolResult rules = co_await runTool(tools_.ip, ruleArgs, {}, 5000, true);
    const QStringList showArgs{family,
                               QString::fromLatin1("-j"),
                               QString::fromLatin1("route"),
                               QString::fromLatin1("show"),
                               QString::fromLatin1("table"),
                               QString::fromLatin1("all")};
    const ToolResult show = co_await runTool(tools_.ip, showArgs, {}, 5000, true);
    if (!rules.ok() || !show.ok())
        co_return std::nullopt;
    const QStringList tables = routeplan::parseRuleTables(rules.output);
    if (tables.isEmpty())
        co_return std::nullopt;
    const auto protocol = family == QLatin1String("-6") ? QAbstractSocket::IPv6Protocol
                                                        : QAbstractSocket::IPv4Protocol;
    co_return routeplan::routesInTables(routeplan::parseRouteJson(show.output, protocol), tables);
}

QCoro::Task<QString> TunnelService::refusedAddresses(WgConfig config) {
    const auto table4 = co_await readRouteTable(QString::fromLatin1("-4"));
    const auto table6 = co_await readRouteTable(QString::fromLatin1("-6"));
    QList<routeplan::TableRoute> table = table4.value_or(QList<routeplan::TableRoute>());
    table += table6.value_or(QList<routeplan::TableRoute>());
    QStringList notes;
    QStringList checked;
    for (const QString& address : config.addresses) {
        const bool v6 = address.contains(QLatin1Char(':'));
        if (v6 ? table6.has_value() : table4.has_value())
            checked.append(address);
        else
            notes.append(QString::fromLatin1("address ") + address +
                         QString::fromLatin1(" refused: the routing table could not be read"));
    }
    notes += routeplan::planAddresses(checked, peerEndpoints(config), table, name_).notes;
    co_return notes.join(QString::fromLatin1("; "));
}

QList<QHostAddress> TunnelService::peerEndpoints(const WgConfig& config) {
    QList<QHostAddress> endpoints;
    for (const WgPeer& peer : config.peers) {
        const QString address = wgvalue::endpointAddress(peer.endpoint);
        if (!address.isEmpty())
            endpoints.append(QHostAddress(address));
    }
    return endpoints;
}

QCoro::Task<> TunnelService::applyRoutes(WgConfig config) {
    // Without a family's table a prefix could take over a network of the
    // computer: none of that family is routed then.
    const auto table4 = co_await readRouteTable(QString::fromLatin1("-4"));
    const auto table6 = co_await readRouteTable(QString::fromLatin1("-6"));
    if (!table4 && !table6) {
        warn(QString::fromLatin1("routes left as they are: the routing table could not be read"));
        co_return;
    }
    QList<routeplan::TableRoute> table = table4.value_or(QList<routeplan::TableRoute>());
    table += table6.value_or(QList<routeplan::TableRoute>());
    QStringList prefixes;
    for (const WgPeer& peer : config.peers) {
        for (const QString& prefix : peer.allowedIps) {
            const bool v6 = prefix.contains(QLatin1Char(':'));
            if (v6 ? table6.has_value() : table4.has_value())
                prefixes.append(prefix);
            else
                warnOnce(QString::fromLatin1("no route for ") + prefix +
                         QString::fromLatin1(": the routing table could not be read"));
        }
    }
    const routeplan::Plan plan =
        routeplan::planRoutes(prefixes, peerEndpoints(config), table, name_, routes_);
    for (const QString& note : plan.notes)
        warnOnce(note);
    for (const QString& route : QStringList(routes_)) {
        if (!plan.routes.contains(route))
            co_await removeRoute(route);
    }
    for (const QString& route : plan.routes) {
        if (routes_.contains(route))
            continue;
        // Never "replace": a route of the computer stays as it is.
        const QStringList routeAddArgs{familyFlag(route),          QString::fromLatin1("route"),
                                       QString::fromLatin1("add"), route,
                                       QString::fromLatin1("dev"), name_};
        const ToolResult add = co_await runTool(tools_.ip, routeAddArgs);
        if (add.ok())
            routes_.append(route);
        else
            warn(QString::fromLatin1("route not set: ") + route);
    }
}

void TunnelService::warnOnce(const QString& note) {
    if (routeNotes_.contains(note))
        return;
    routeNotes_.insert(note);
    warn(note);
}

QCoro::Task<> TunnelService::removeRoute(QString route) {
    const QStringList routeDelArgs{familyFlag(route),          QString::fromLatin1("route"),
                                   QString::fromLatin1("del"), route,
                                   QString::fromLatin1("dev"), name_};
    const ToolResult del = co_await runTool(tools_.ip, routeDelArgs);
    if (!del.ok())
        warn(QString::fromLatin1("route not removed: ") + route);
    routes_.removeAll(route);
}

QCoro::Task<> TunnelService::pollPeers() {
    if (polling_ || state_ != State::Running)
        co_return;
    polling_ = true;
    const QStringList handshakeArgs{QString::fromLatin1("show"), name_,
                                    QString::fromLatin1("latest-handshakes")};
    const ToolResult handshakes = co_await runTool(tools_.wg, handshakeArgs, {}, 5000, true);
    const QStringList endpointArgs{QString::fromLatin1("show"), name_,
                                   QString::fromLatin1("endpoints")};
    const ToolResult endpoints = co_await runTool(tools_.wg, endpointArgs, {}, 5000, true);
    polling_ = false;
    if (state_ != State::Running)
        co_return;
    if (endpoints.ok()) {
        for (const QByteArray& line : endpoints.output.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() != 2 || !peers_.contains(QString::fromLatin1(fields[0])))
                continue;
            const QString endpoint = QString::fromLatin1(fields[1]).trimmed();
            if (endpoint != QLatin1String("(none)") && wgvalue::isEndpoint(endpoint))
                peers_[QString::fromLatin1(fields[0])].endpoint = endpoint;
        }
    }
    if (handshakes.ok()) {
        for (const QByteArray& line : handshakes.output.split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() != 2)
                continue;
            const QString key = QString::fromLatin1(fields[0]);
            bool ok = false;
            const qint64 when = fields[1].trimmed().toLongLong(&ok);
            if (!ok || when <= 0 || !peers_.contains(key))
                continue;
            if (when > peers_[key].lastHandshake) {
                peers_[key].lastHandshake = when;
                setPeerState(key, PeerState::handshakeSuccess);
            }
        }
    }
}

void TunnelService::onWireGuardOutput() {
    if (!wireguardGo_)
        return;
    wireguardGoOutput_ += wireguardGo_->readAllStandardOutput();
    for (;;) {
        const qsizetype end = wireguardGoOutput_.indexOf('\n');
        if (end < 0)
            break;
        const QString line = QString::fromUtf8(wireguardGoOutput_.left(end));
        wireguardGoOutput_.remove(0, end + 1);
        if (line.startsWith(QLatin1String("ERROR:")))
            warn(QString::fromLatin1("wireguard-go: ") + line.left(300));
        const auto event = WireGuardGoEvent::parse(line);
        if (!event)
            continue;
        const QString key = peerForEvent(event->keyHead, event->keyTail);
        if (key.isEmpty())
            continue;
        const QString label = peerLabel(key);
        switch (event->kind) {
        case WireGuardGoEvent::Kind::SendingInitiation:
            ringLine(QString::fromLatin1("Sending handshake initiation to peer ") + label);
            setPeerState(key, PeerState::sendingHandshake);
            break;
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
                         .arg(event->afterSeconds)
                         .arg(event->tryCount));
            setPeerState(key, PeerState::handshakeFailedForRetrying, event->tryCount);
            break;
        case WireGuardGoEvent::Kind::SendFailed:
            ringLine(QString::fromLatin1("Handshake initiation to peer ") + label +
                     QString::fromLatin1(" could not be sent"));
            setPeerState(key, PeerState::handshakeFailedForNetwork);
            break;
        }
    }
    if (wireguardGoOutput_.size() > 64 * 1024)
        wireguardGoOutput_.clear();
}

void TunnelService::onWireGuardFinished() {
    if (expectingExit_ || sender() != wireguardGo_)
        return;
    onWireGuardOutput(); // its last words, if any
    warn(QString::fromLatin1("wireguard-go ended unexpectedly (exit code %1)")
             .arg(wireguardGo_->exitCode()));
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
    const auto envelope = grpc_envelope::parseEnvelope(json);
    if (!envelope) {
        warn(QString::fromLatin1("unreadable message from the program"));
        return;
    }
    if (type == QLatin1String("stop_server")) {
        // The program's server goes away now; the tunnel's stop follows.
        ringLine(QString::fromLatin1("gRPC server stopping"));
        grpc_.close();
        return;
    }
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

void TunnelService::onGrpcGaveUp(const QString& reason) {
    warn(reason + QString::fromLatin1(": not calling it again"));
    ringLine(QString::fromLatin1("gRPC link ended: ") + reason);
}

void TunnelService::onGrpcConnected() {
    // Whatever happened before the stream was up is told once now.
    for (const QString& key : peers_.keys()) {
        if (peers_.value(key).state)
            sendCallback(key);
    }
}

void TunnelService::addPeers(const WgConfig& config) {
    for (const WgPeer& peer : config.peers) {
        if (auto it = peers_.find(peer.publicKey); it != peers_.end()) {
            if (it->configuredEndpoint != peer.endpoint) {
                it->configuredEndpoint = peer.endpoint;
                it->endpoint = peer.endpoint;
            }
            continue;
        }
        PeerTrack track;
        track.endpoint = peer.endpoint;
        track.configuredEndpoint = peer.endpoint;
        peers_.insert(peer.publicKey, track);
        setPeerState(peer.publicKey, PeerState::created);
        setPeerState(peer.publicKey, PeerState::starting);
    }
}

void TunnelService::dropPeersNotIn(const WgConfig& config) {
    for (const QString& key : peers_.keys()) {
        if (config.peer(key))
            continue;
        setPeerState(key, PeerState::stopping);
        peers_.remove(key);
    }
}

void TunnelService::setPeerState(const QString& publicKey, PeerState state, int tryCount) {
    auto it = peers_.find(publicKey);
    if (it == peers_.end())
        return;
    if (it->state == state && it->tryCount == tryCount)
        return;
    it->state = state;
    it->tryCount = tryCount;
    sendCallback(publicKey);
}

void TunnelService::sendCallback(const QString& publicKey) {
    if (!grpc_.isConnected())
        return;
    const PeerTrack track = peers_.value(publicKey);
    OrderedJson peerState;
    peerState.add(QString::fromLatin1("peerState"),
                  QJsonValue(track.state ? tunnelproto::peerStateText(*track.state) : QString()));
    peerState.add(QString::fromLatin1("publicKey"), QJsonValue(publicKey));
    if (!track.endpoint.isEmpty())
        peerState.add(QString::fromLatin1("endPoint"), QJsonValue(track.endpoint));
    peerState.add(QString::fromLatin1("try"), QJsonValue(track.tryCount));
    grpc_.send(0, QString::fromLatin1("callback"), QString::fromUtf8(peerState.text()));
}

QString TunnelService::peerForEvent(const QString& head, const QString& tail) const {
    for (auto it = peers_.cbegin(); it != peers_.cend(); ++it) {
        const QString& key = it.key();
        if (key.size() == 44 && key.left(4) == head && key.mid(39, 4) == tail)
            return key;
    }
    return {};
}

QString TunnelService::peerLabel(const QString& publicKey) const {
    const PeerTrack track = peers_.value(publicKey);
    const QString endpoint =
        track.configuredEndpoint.isEmpty() ? track.endpoint : track.configuredEndpoint;
    // The endpoint is the first text in parentheses: the watcher reads it there.
    return endpoint.isEmpty()
               ? shortPeerName(publicKey)
               : shortPeerName(publicKey) + QString::fromLatin1(" (") + endpoint + QLatin1Char(')');
}

void TunnelService::stage(Stage name) {
    emit output(
        QJsonObject{{QString::fromLatin1("event"), QString::fromLatin1(tunnelproto::kEventStage)},
                    {QString::fromLatin1("stage"), tunnelproto::stageText(name)}});
}

void TunnelService::result(const QString& op, bool ok, const QString& error) {
    QJsonObject line{{QString::fromLatin1("event"), QString::fromLatin1(tunnelproto::kEventResult)},
                     {QString::fromLatin1("op"), op},
                     {QString::fromLatin1("ok"), ok}};
    if (!error.isEmpty())
        line.insert(QString::fromLatin1("error"), error);
    emit output(line);
}

void TunnelService::ringLine(const QString& text) {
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
    std::fprintf(stderr, "tessaro-tunnel-service: %s\n", qPrintable(text));
}

QString TunnelService::socketPath() const {
    return QString::fromLatin1("/var/run/wireguard/") + name_ + QString::fromLatin1(".sock");
}
