/*
 * Drives a wireguard-go interface through the wg and ip tools for the simulated device. start
 * launches the daemon, waits for its control socket, sets the private key, listen port and relay
 * peer, then adds the channel address and raises the link. The direct-peer calls add, route and
 * remove a second peer on that same interface. Queries run `wg show` each time and pick the peer's
 * line by key, so nothing is cached; stop, also run by the destructor, ends the daemon.
 */
#include "tools/device-sim/src/WgInterface.h"

#include "tools/device-sim/src/Tools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace devicesim {

WgInterface::~WgInterface() {
    stop();
}

bool WgInterface::start(QString* error) {
    QFile keyFile(config_.privateKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("private key: ") + keyFile.errorString();
        return false;
    }
    // Trimmed so a trailing newline in the file does not reach wg; start adds its own newline when
    // it passes the key on stdin.
    const QByteArray key = keyFile.readAll().trimmed();
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps wireguard-go in the foreground, so this QProcess owns it and stop can end it.
    daemon_.start(kWireGuardGo, {QStringLiteral("-f"), config_.interfaceName});
    if (!daemon_.waitForStarted(5000)) {
        *error = QStringLiteral("wireguard-go did not start");
        return false;
    }
    // The interface is there once its control socket is.
    const QString socket =
        QStringLiteral("/var/run/wireguard/") + config_.interfaceName + QStringLiteral(".sock");
    QElapsedTimer waited;
    waited.start();
    // Polls every 20 ms for up to ten seconds, giving up early if the daemon exits; its merged
    // output becomes the error text.
    while (!QFileInfo::exists(socket)) {
        if (waited.elapsed() > 10000 || daemon_.state() == QProcess::NotRunning) {
            *error = QStringLiteral("wireguard-go made no interface: ") +
                     QString::fromLocal8Bit(daemon_.readAll());
            return false;
        }
        QThread::msleep(20);
    }
    // The key goes through /dev/stdin, so it never appears in the argument list;
    // persistent-keepalive 25 sends the relay a keepalive every 25 seconds.
    if (!wg({QStringLiteral("set"), config_.interfaceName, QStringLiteral("listen-port"),
             QString::number(config_.listenPort), QStringLiteral("private-key"),
             QStringLiteral("/dev/stdin"), QStringLiteral("peer"), config_.relayPublicKey,
             QStringLiteral("endpoint"), config_.relayEndpoint, QStringLiteral("allowed-ips"),
             config_.relayAllowedIps, QStringLiteral("persistent-keepalive"), QStringLiteral("25")},
            error, key + '\n'))
        return false;
    // The address is added before the link is brought up; the first failing ip call ends start,
    // reporting its arguments and output.
    for (const QStringList& args :
         {QStringList{QStringLiteral("address"), QStringLiteral("add"),
                      config_.channelIp + u'/' + QString::number(config_.prefixLength),
                      QStringLiteral("dev"), config_.interfaceName},
          QStringList{QStringLiteral("link"), QStringLiteral("set"), config_.interfaceName,
                      QStringLiteral("up")}}) {
        const ToolRun r = runTool(kIp, args);
        if (r.exitCode != 0) {
            *error = QStringLiteral("ip ") + args.join(u' ') + QStringLiteral(": ") +
                     QString::fromLocal8Bit(r.out);
            return false;
        }
    }
    return true;
}

void WgInterface::stop() {
    // Already ended or never started: nothing to do, so stop may run twice, as the destructor does
    // after an explicit stop.
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000)) {
        daemon_.kill();
        daemon_.waitForFinished(2000);
    }
}

bool WgInterface::addDirectPeer(const QString& publicKey, const QString& endpoint) {
    // No allowed-ips are given, so no traffic goes to this peer yet; the 3 second keepalive keeps
    // handshaking with it.
    return wg({QStringLiteral("set"), config_.interfaceName, QStringLiteral("peer"), publicKey,
               QStringLiteral("endpoint"), endpoint, QStringLiteral("persistent-keepalive"),
               QStringLiteral("3")});
}

bool WgInterface::routeDirect(const QString& publicKey, const QString& clientAddress) {
    return wg({QStringLiteral("set"), config_.interfaceName, QStringLiteral("peer"), publicKey,
               QStringLiteral("allowed-ips"), clientAddress + QStringLiteral("/32")});
}

bool WgInterface::removeDirectPeer(const QString& publicKey) {
    return wg({QStringLiteral("set"), config_.interfaceName, QStringLiteral("peer"), publicKey,
               QStringLiteral("remove")});
}

qint64 WgInterface::latestHandshake(const QString& publicKey) const {
    // A missing peer or a failed show yields an empty string, which toLongLong turns into 0.
    return showValue("latest-handshakes", publicKey).value_or(QString()).toLongLong();
}

std::optional<qint64> WgInterface::receivedBytes(const QString& publicKey) const {
    const std::optional<QString> v = showValue("transfer", publicKey);
    if (!v)
        return std::nullopt;
    bool ok = false;
    // The transfer value is the received and sent byte counts separated by a tab; the first field
    // is the received count.
    const qint64 rx = v->section(u'\t', 0, 0).toLongLong(&ok);
    return ok ? std::optional<qint64>(rx) : std::nullopt;
}

std::optional<QString> WgInterface::showValue(const char* what, const QString& publicKey) const {
    const ToolRun r =
        runTool(kWg, {QStringLiteral("show"), config_.interfaceName, QString::fromLatin1(what)});
    if (r.exitCode != 0)
        return std::nullopt;
    // Each line starts with a peer key and a tab; everything after the first tab is returned, so a
    // value of several fields stays whole.
    for (const QByteArray& line : r.out.split('\n')) {
        const QString text = QString::fromLatin1(line);
        if (text.section(u'\t', 0, 0) == publicKey)
            return text.section(u'\t', 1);
    }
    return std::nullopt;
}

// A failure is reported on standard output as well as returned through error when one is given.
bool WgInterface::wg(const QStringList& args, QString* error, const QByteArray& input) const {
    const ToolRun r = runTool(kWg, args, input);
    if (r.exitCode == 0)
        return true;
    const QString why = QStringLiteral("wg ") + args.value(0) + QStringLiteral(": ") +
                        QString::fromLocal8Bit(r.out).trimmed();
    if (error)
        *error = why;
    report(QStringLiteral("error ") + why);
    return false;
}

} // namespace devicesim
