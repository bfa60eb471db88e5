#include "tunnel-service/RoutePlanner.h"

#include <QSet>
#include <optional>

namespace routeplan {

namespace {

const QSet<QString>& routeTypes() {
    static const QSet<QString> types{QStringLiteral("unicast"),   QStringLiteral("local"),
                                     QStringLiteral("broadcast"), QStringLiteral("multicast"),
                                     QStringLiteral("throw"),     QStringLiteral("unreachable"),
                                     QStringLiteral("prohibit"),  QStringLiteral("blackhole"),
                                     QStringLiteral("nat"),       QStringLiteral("anycast")};
    return types;
}

std::optional<std::pair<QHostAddress, int>> parsePrefix(const QString& text, bool v6Hint) {
    if (text == QLatin1String("default"))
        return std::make_pair(
            v6Hint ? QHostAddress(QHostAddress::AnyIPv6) : QHostAddress(QHostAddress::AnyIPv4), 0);
    QString full = text;
    if (!full.contains(QLatin1Char('/'))) {
        QHostAddress host;
        if (!host.setAddress(full))
            return std::nullopt;
        full += host.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("/128")
                                                                 : QStringLiteral("/32");
    }
    const auto subnet = QHostAddress::parseSubnet(full);
    if (subnet.second < 0 || subnet.first.isNull())
        return std::nullopt;
    return subnet;
}

QString prefixText(const QHostAddress& network, int length) {
    return network.toString() + QLatin1Char('/') + QString::number(length);
}

bool sameFamily(const QHostAddress& a, const QHostAddress& b) {
    return a.protocol() == b.protocol();
}

// a lies inside (or equals) b.
bool inside(const QHostAddress& a, int aLength, const QHostAddress& b, int bLength) {
    return sameFamily(a, b) && aLength >= bLength && a.isInSubnet(b, bLength);
}

} // namespace

QString TableRoute::prefix() const {
    return prefixText(network, prefixLength);
}

QList<TableRoute> parseRouteTable(const QByteArray& output) {
    QList<TableRoute> routes;
    for (const QByteArray& rawLine : output.split('\n')) {
        // -o folds a multipath route onto one line with backslashes.
        QString line = QString::fromUtf8(rawLine);
        line.replace(QLatin1Char('\\'), QLatin1Char(' '));
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        qsizetype at = 0;
        TableRoute route;
        if (routeTypes().contains(words.at(0))) {
            route.unicast = words.at(0) == QLatin1String("unicast");
            at = 1;
        }
        if (at >= words.size())
            continue;
        const bool v6Hint = line.contains(QLatin1Char(':'));
        const auto prefix = parsePrefix(words.at(at), v6Hint);
        if (!prefix)
            continue;
        route.network = prefix->first;
        route.prefixLength = prefix->second;
        for (qsizetype i = at + 1; i < words.size(); ++i) {
            const QString& word = words.at(i);
            if (word == QLatin1String("via") || word == QLatin1String("nexthop"))
                route.viaGateway = true;
            else if (word == QLatin1String("dev") && i + 1 < words.size() && route.dev.isEmpty())
                route.dev = words.at(i + 1);
        }
        routes.append(route);
    }
    return routes;
}

Plan planRoutes(const QStringList& prefixes, const QList<QHostAddress>& endpoints,
                const QList<TableRoute>& table, const QString& tunnelDev,
                const QStringList& ownRoutes) {
    Plan plan;
    for (const QString& given : prefixes) {
        const auto parsed = parsePrefix(given.trimmed(), given.contains(QLatin1Char(':')));
        if (!parsed) {
            plan.notes.append(QStringLiteral("no route for ") + given +
                              QStringLiteral(": not a network"));
            continue;
        }
        const QHostAddress& network = parsed->first;
        const int length = parsed->second;
        const QString prefix = prefixText(network, length);
        if (plan.routes.contains(prefix))
            continue;
        // A default route, or one that would carry a peer's own endpoint into
        // the tunnel, would cut the tunnel off from its peers.
        if (length == 0) {
            plan.notes.append(QStringLiteral("no route for ") + prefix +
                              QStringLiteral(": a default network"));
            continue;
        }
        bool coversEndpoint = false;
        for (const QHostAddress& endpoint : endpoints)
            coversEndpoint = coversEndpoint || (sameFamily(endpoint, network) &&
                                                endpoint.isInSubnet(network, length));
        if (coversEndpoint) {
            plan.notes.append(QStringLiteral("no route for ") + prefix +
                              QStringLiteral(": it holds a peer endpoint"));
            continue;
        }
        const bool own = ownRoutes.contains(prefix);
        QString refusal;
        bool quiet = false;
        for (const TableRoute& route : table) {
            const bool equal = sameFamily(route.network, network) && route.prefixLength == length &&
                               route.network == network;
            if (route.dev == tunnelDev && !tunnelDev.isEmpty()) {
                // Ours when we added it; otherwise the kernel's for our address.
                if (equal && !own) {
                    quiet = true;
                    break;
                }
                continue;
            }
            if (equal) {
                refusal = QStringLiteral(": the computer already has a route for it");
                break;
            }
            const bool connected = route.unicast && !route.viaGateway && !route.dev.isEmpty() &&
                                   route.prefixLength > 0;
            if (connected && inside(network, length, route.network, route.prefixLength)) {
                refusal = QStringLiteral(": it lies in the network ") + route.prefix() +
                          QStringLiteral(" of ") + route.dev;
                break;
            }
        }
        if (quiet)
            continue;
        if (!refusal.isEmpty()) {
            plan.notes.append(QStringLiteral("no route for ") + prefix + refusal);
            continue;
        }
        plan.routes.append(prefix);
    }
    return plan;
}

} // namespace routeplan
