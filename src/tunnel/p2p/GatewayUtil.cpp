/*
 * Finds this computer's LAN IPv4 address from the kernel route table. It picks the interface of
 * the lowest-metric IPv4 default route, then returns that interface's first IPv4 address that is
 * not loopback. A Source supplies both reads, and systemSource() builds one over /proc/net/route
 * and QNetworkInterface. getGateway stores the log sink in a thread-local before the lookup, so
 * printAction only writes on threads that called getGateway.
 */
#include "tunnel/p2p/GatewayUtil.h"

#include <QFile>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QStringList>

namespace {

// Set per thread by getGateway; while it is empty, printAction writes nothing, as when
// getLinuxGateway is called on a thread that never called getGateway.
thread_local GatewayUtil::LogSink logSink;

// Bit tested on the hexadecimal Flags column; a route without it is skipped.
constexpr unsigned kRouteUp = 0x0001; // RTF_UP

} // namespace

std::optional<QString> GatewayUtil::getGateway(LogSink uiSendPort, const Source& source) {
    // Replaces this thread's earlier sink, even with an empty one, which silences later log lines.
    logSink = std::move(uiSendPort);
    return getLinuxGateway(source);
}

std::optional<QString> GatewayUtil::getLinuxGateway(const Source& given) {
    // A Source with only one of its two functions set is replaced entirely by the system's; the
    // two are never mixed.
    const Source source = given.readRouteTable && given.interfaceAddresses ? given : systemSource();
    QString error;
    const std::optional<QByteArray> table = source.readRouteTable(&error);
    if (!table) {
        printAction(QStringLiteral("/proc/net/route could not be read: ") + error);
        return std::nullopt;
    }
    // No default route gives nothing without a log line.
    const std::optional<QString> name = defaultRouteInterface(*table);
    if (!name)
        return std::nullopt;
    for (const QHostAddress& address : source.interfaceAddresses(*name)) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    printAction(QStringLiteral("getLinuxGateway() Error: the default route's interface ") + *name +
                QStringLiteral(" has no IPv4 address"));
    return std::nullopt;
}

std::optional<QString> GatewayUtil::defaultRouteInterface(const QByteArray& routeTable) {
    // Header line first, then: Iface Destination Gateway Flags RefCnt Use
    // Metric Mask MTU Window IRTT, numbers in hexadecimal.
    const QList<QByteArray> lines = routeTable.split('\n');
    std::optional<QString> best;
    unsigned bestMetric = 0;
    // Index 1 skips the header; a trailing newline leaves an empty last line, which has fewer than
    // 8 fields and is skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        if (fields.size() < 8 || fields.at(0).isEmpty())
            continue;
        bool ok = false;
        // A default route has destination and mask both zero, e.g. "eth0 00000000 0101A8C0 0003 0
        // 0 100 00000000" passes, flags 0003 having the up bit.
        const unsigned destination = fields.at(1).toUInt(&ok, 16);
        if (!ok || destination != 0)
            continue;
        const unsigned flags = fields.at(3).toUInt(&ok, 16);
        if (!ok || !(flags & kRouteUp))
            continue;
        const unsigned mask = fields.at(7).toUInt(&ok, 16);
        if (!ok || mask != 0)
            continue;
        // Metric is decimal, unlike the other columns read here.
        const unsigned metric = fields.at(6).toUInt(&ok, 10);
        if (!ok)
            continue;
        // The kernel takes the default route with the lowest metric.
        if (!best || metric < bestMetric) {
            // On equal metrics the line listed first stays, since only a strictly lower metric
            // replaces it.
            best = QString::fromLatin1(fields.at(0));
            bestMetric = metric;
        }
    }
    return best;
}

GatewayUtil::Source GatewayUtil::systemSource() {
    Source source;
    source.readRouteTable = [](QString* error) -> std::optional<QByteArray> {
        // A kernel text of a few hundred bytes: reading it does not block.
        QFile file(QStringLiteral("/proc/net/route"));
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = file.errorString();
            return std::nullopt;
        }
        return file.readAll();
    };
    source.interfaceAddresses = [](const QString& interfaceName) {
        QList<QHostAddress> addresses;
        // For a name with no interface, the returned interface has no address entries, so the
        // lookup ends in the "has no IPv4 address" log.
        const QNetworkInterface iface = QNetworkInterface::interfaceFromName(interfaceName);
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            addresses.append(entry.ip());
        return addresses;
    };
    return source;
}

void GatewayUtil::printAction(const QString& text) {
    if (logSink)
        logSink(kLogPrefix + text);
}
