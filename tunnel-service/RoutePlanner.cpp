/*
 * Reads the JSON that `ip` prints for routes and rules, decides which of a tunnel's routes and
 * addresses may be set, picks the tunnel's table, mark and rule priorities, and writes the `ip
 * rule` arguments and the nftables guard that go with them. Route output goes through
 * parseRouteJson and routesInTables into a list of TableRoute; planRoutes and planAddresses check
 * each wanted prefix against that list, the peer endpoints and other accounts' tunnels, and return
 * a Plan of accepted prefixes plus a note for each one refused. Rule output goes through
 * addRuleUse into a RuleUse, which pickOwnerIds uses to avoid numbers already in use; ownerRules
 * and guardRuleset then build on the chosen OwnerIds. The only shared state is a constant list of
 * address blocks.
 */
#include "tunnel-service/RoutePlanner.h"

#include "tunnel/TunnelServiceProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

namespace routeplan {

namespace {

// Tables are read by number (`ip -N`): a name rt_tables gives one would not
// compare with the number we pick.  Main's routes carry no table.
const QString kMain = QStringLiteral("254");
// Table 255 is the kernel's local table; describe names it instead of printing the number.
const QString kLocal = QStringLiteral("255");

std::optional<std::pair<QHostAddress, int>>
parsePrefix(const QString& text, QAbstractSocket::NetworkLayerProtocol family) {
    if (text == QLatin1String("default"))
        return std::make_pair(family == QAbstractSocket::IPv6Protocol
                                  ? QHostAddress(QHostAddress::AnyIPv6)
                                  : QHostAddress(QHostAddress::AnyIPv4),
                              0);
    QString full = text;
    if (!full.contains(QLatin1Char('/'))) {
        QHostAddress host;
        // setAddress accepts a scope such as "fe80::1%eth0"; such an address is refused here
        // rather than turned into a prefix.
        if (!host.setAddress(full) || full.contains(QLatin1Char('%')))
            return std::nullopt;
        full += host.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("/128")
                                                                 : QStringLiteral("/32");
    }
    const auto subnet = QHostAddress::parseSubnet(full);
    if (subnet.second < 0 || subnet.first.isNull())
        return std::nullopt;
    return subnet;
}

// Any colon means IPv6, so "default" is always read as IPv4.
QAbstractSocket::NetworkLayerProtocol familyOf(const QString& text) {
    return text.contains(QLatin1Char(':')) ? QAbstractSocket::IPv6Protocol
                                           : QAbstractSocket::IPv4Protocol;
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

// Private-use space: a console reaches a device's channel address, never the
// Internet.
bool privateUse(const QHostAddress& network, int length) {
    static const QList<std::pair<QHostAddress, int>> blocks = {
        {QHostAddress(QStringLiteral("10.0.0.0")), 8},
        {QHostAddress(QStringLiteral("172.16.0.0")), 12},
        {QHostAddress(QStringLiteral("192.168.0.0")), 16},
        {QHostAddress(QStringLiteral("100.64.0.0")), 10},
        {QHostAddress(QStringLiteral("fc00::")), 7},
    };
    for (const auto& [block, blockLength] : blocks) {
        if (inside(network, length, block, blockLength))
            return true;
    }
    return false;
}

QString describe(const TableRoute& route) {
    QString text = route.prefix();
    if (route.viaGateway)
        text += QStringLiteral(" (through a gateway)");
    if (!route.dev.isEmpty())
        text += QStringLiteral(" on ") + route.dev;
    if (route.table == kLocal)
        text += QStringLiteral(" in table local");
    else if (route.table != kMain)
        text += QStringLiteral(" in table ") + route.table;
    return text;
}

// Why a prefix may not go into the tunnel, or empty.  Routes on the tunnel's
// own interface are left to the caller.
QString refusal(const QHostAddress& network, int length, const QList<QHostAddress>& endpoints,
                const QList<TableRoute>& table, const QString& tunnelDev) {
    // Checks run in a fixed order and the first reason found is returned. An endpoint is compared
    // after plainAddress, so a v4-mapped endpoint still matches an IPv4 prefix.
    if (!privateUse(network, length))
        return QStringLiteral("it is not private-use address space");
    for (const QHostAddress& given : endpoints) {
        const QHostAddress endpoint = plainAddress(given);
        if (sameFamily(endpoint, network) && endpoint.isInSubnet(network, length))
            return QStringLiteral("it holds a peer endpoint");
    }
    for (const TableRoute& route : table) {
        // Routes already on the tunnel's interface never refuse a prefix; planRoutes decides about
        // those.
        if (!tunnelDev.isEmpty() && route.dev == tunnelDev)
            continue;
        // Default routes are what the tunnel is more specific than.
        if (route.prefixLength == 0 || !sameFamily(route.network, network))
            continue;
        // An identical prefix is reported even when it belongs to another account's tunnel.
        if (route.prefixLength == length && route.network == network)
            return QStringLiteral("the computer already has a route for it: ") + describe(route);
        if (inside(network, length, route.network, route.prefixLength))
            return QStringLiteral("it lies in the computer's route ") + describe(route);
        if (!route.othersTunnel && inside(route.network, route.prefixLength, network, length))
            return QStringLiteral("it covers the computer's route ") + describe(route);
    }
    return {};
}

} // namespace

QString TableRoute::prefix() const {
    return prefixText(network, prefixLength);
}

// JSON that is not an array gives an empty list. A route whose destination does not parse, or
// whose family differs from `family`, is skipped. For example, a bare IPv6 host in an IPv4 listing
// parses as IPv6 and is dropped by the protocol test.
QList<TableRoute> parseRouteJson(const QByteArray& json,
                                 QAbstractSocket::NetworkLayerProtocol family) {
    QList<TableRoute> routes;
    const QJsonArray list = QJsonDocument::fromJson(json).array();
    for (const QJsonValue& value : list) {
        const QJsonObject object = value.toObject();
        const auto prefix = parsePrefix(object.value(QLatin1String("dst")).toString(), family);
        if (!prefix || prefix->first.protocol() != family)
            continue;
        TableRoute route;
        route.network = prefix->first;
        route.prefixLength = prefix->second;
        const QString type = object.value(QLatin1String("type")).toString();
        // A missing type counts as unicast.
        route.unicast = type.isEmpty() || type == QLatin1String("1"); // RTN_UNICAST
        route.dev = object.value(QLatin1String("dev")).toString();
        const QJsonArray nexthops = object.value(QLatin1String("nexthops")).toArray();
        route.viaGateway = object.contains(QLatin1String("gateway")) ||
                           object.contains(QLatin1String("via")) || !nexthops.isEmpty();
        // For a multipath route, the interface is taken from the first nexthop.
        if (route.dev.isEmpty() && !nexthops.isEmpty())
            route.dev = nexthops.first().toObject().value(QLatin1String("dev")).toString();
        const QJsonValue tableValue = object.value(QLatin1String("table"));
        // A route with no table field is main's. A numeric table is turned into its decimal text,
        // so it compares with kMain and with the numbers this code picks.
        route.table = tableValue.isUndefined() ? kMain : tableValue.toVariant().toString();
        routes.append(route);
    }
    return routes;
}

// Each looked-up table appears once, in the order of its first rule. Invalid JSON gives no tables.
QStringList parseRuleTables(const QByteArray& json) {
    QStringList tables;
    const QJsonArray rules = QJsonDocument::fromJson(json).array();
    for (const QJsonValue& value : rules) {
        const QJsonValue tableValue = value.toObject().value(QLatin1String("table"));
        if (tableValue.isUndefined())
            continue; // goto, nop, blackhole, …: no table looked up
        const QString table = tableValue.toVariant().toString();
        if (!table.isEmpty() && !tables.contains(table))
            tables.append(table);
    }
    return tables;
}

QList<TableRoute> routesInTables(const QList<TableRoute>& routes, const QStringList& tables) {
    QList<TableRoute> out;
    for (const TableRoute& route : routes) {
        if (tables.contains(route.table))
            out.append(route);
    }
    return out;
}

// Each prefix is trimmed and normalised before checking. The "not a network" note quotes the text
// as it was given. An accepted prefix is left out of the plan when the kernel already holds it on
// the tunnel's interface.
Plan planRoutes(const QStringList& prefixes, const QList<QHostAddress>& endpoints,
                const QList<TableRoute>& table, const QString& tunnelDev,
                const QStringList& ownRoutes) {
    Plan plan;
    for (const QString& given : prefixes) {
        const QString trimmed = given.trimmed();
        const auto parsed = parsePrefix(trimmed, familyOf(trimmed));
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
        const QString why = refusal(network, length, endpoints, table, tunnelDev);
        if (!why.isEmpty()) {
            plan.notes.append(QStringLiteral("no route for ") + prefix + QStringLiteral(": ") +
                              why);
            continue;
        }
        // Ours when we added it; otherwise the kernel's on our interface.
        bool kernels = false;
        for (const TableRoute& route : table) {
            kernels = kernels || (!tunnelDev.isEmpty() && route.dev == tunnelDev &&
                                  route.prefixLength == length && route.network == network &&
                                  !ownRoutes.contains(prefix));
        }
        if (!kernels)
            plan.routes.append(prefix);
    }
    return plan;
}

QString hostPrefix(const QString& address) {
    QHostAddress host;
    // A scope would make one address two texts, and is no host of a prefix.
    if (!host.setAddress(address.section(QLatin1Char('/'), 0, 0).trimmed()) ||
        !host.scopeId().isEmpty())
        return {};
    return prefixText(host, host.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32);
}

namespace {
// Listed hosts are reduced by plainAddress, so a v4-mapped entry matches the IPv4 host.
bool holds(const QList<QHostAddress>& hosts, const QHostAddress& host) {
    for (const QHostAddress& given : hosts) {
        if (plainAddress(given) == host)
            return true;
    }
    return false;
}

// The first match wins: an address clash is reported before a route clash, and a route clash
// before an endpoint clash.
QString othersRefusal(const QHostAddress& host, const OthersHosts& others) {
    if (holds(others.addresses, host))
        return QStringLiteral("another account's tunnel has it as its address");
    if (holds(others.routes, host))
        return QStringLiteral("another account's tunnel routes it");
    if (holds(others.endpoints, host))
        return QStringLiteral("another account's tunnel reaches a peer there");
    return {};
}
} // namespace

// Only other tunnels' addresses are checked. An endpoint that another tunnel merely routes or also
// reaches is accepted.
QString endpointRefusal(const QHostAddress& endpoint, const OthersHosts& others) {
    if (holds(others.addresses, plainAddress(endpoint)))
        return QStringLiteral("it is another account's tunnel address");
    return {};
}

// Each address is planned as a host prefix in `routes`. It must pass the same checks as a route,
// then must not clash with other accounts' tunnels; the refusal note quotes the address as given.
Plan planAddresses(const QStringList& addresses, const QList<QHostAddress>& endpoints,
                   const QList<TableRoute>& table, const QString& tunnelDev,
                   const OthersHosts& others) {
    Plan plan;
    for (const QString& given : addresses) {
        const QString host = hostPrefix(given);
        if (host.isEmpty()) {
            plan.notes.append(QStringLiteral("address ") + given +
                              QStringLiteral(" refused: not an address"));
            continue;
        }
        if (plan.routes.contains(host))
            continue;
        // `host` came from hostPrefix, so it parses back here.
        const auto parsed = parsePrefix(host, familyOf(host));
        QString why = refusal(parsed->first, parsed->second, endpoints, table, tunnelDev);
        if (why.isEmpty())
            why = othersRefusal(parsed->first, others);
        if (!why.isEmpty()) {
            plan.notes.append(QStringLiteral("address ") + given + QStringLiteral(" refused: ") +
                              why);
            continue;
        }
        plan.routes.append(host);
    }
    return plan;
}

QHostAddress plainAddress(const QHostAddress& address) {
    bool mapped = false;
    const quint32 v4 =
        address.protocol() == QAbstractSocket::IPv6Protocol ? address.toIPv4Address(&mapped) : 0;
    return mapped ? QHostAddress(v4) : address;
}

// Adds to `use` rather than replacing it, so both families' rule listings can be gathered into one
// RuleUse.
void addRuleUse(const QByteArray& json, RuleUse* use) {
    const QJsonArray rules = QJsonDocument::fromJson(json).array();
    for (const QJsonValue& value : rules) {
        const QJsonObject rule = value.toObject();
        if (rule.contains(QLatin1String("priority")))
            use->priorities.insert(rule.value(QLatin1String("priority")).toInt());
        const QJsonValue table = rule.value(QLatin1String("table"));
        if (!table.isUndefined())
            use->tables.insert(table.toVariant().toString());
        const QString mark = rule.value(QLatin1String("fwmark")).toString();
        if (mark.isEmpty())
            continue;
        bool ok = false;
        // Base 0 accepts both "0x1f" and decimal text.
        const quint32 markValue = mark.toUInt(&ok, 0);
        if (!ok)
            continue;
        // A rule with no mask compares every bit. A mask that fails to parse drops that rule's
        // mark entirely.
        quint32 mask = 0xffffffffU;
        const QString maskText = rule.value(QLatin1String("fwmask")).toString();
        if (!maskText.isEmpty())
            mask = maskText.toUInt(&ok, 0);
        if (ok)
            use->marks.append({markValue, mask});
    }
}

QSet<QString> tablesOf(const QList<TableRoute>& routes) {
    QSet<QString> tables;
    for (const TableRoute& route : routes)
        tables.insert(route.table);
    return tables;
}

// One number serves as both the table and the mark. A number is free when no rule looks it up, no
// route is in it, no rule's mark equals it under that rule's mask, and no record holds it as a
// table or a mark. For example, a rule with mark 0x1000 and mask 0xf000 blocks every number from
// 0x1000 to 0x1fff. Zero means "not yet found", and both loops stop at the first free value.
std::optional<OwnerIds> pickOwnerIds(const RuleUse& use, const QSet<QString>& routeTables,
                                     const QList<OwnerIds>& held) {
    OwnerIds ids;
    for (int table = kFirstTable; table < kFirstTable + kTableCount && ids.table == 0; ++table) {
        const QString name = QString::number(table);
        bool free = !use.tables.contains(name) && !routeTables.contains(name);
        for (const auto& [mark, mask] : use.marks)
            free = free && (quint32(table) & mask) != (mark & mask);
        for (const OwnerIds& other : held)
            free = free && other.table != table && other.mark != quint32(table);
        if (free) {
            ids.table = table;
            ids.mark = quint32(table);
        }
    }
    // Priorities are taken in steps of two because ownerRules uses both `priority` and `priority +
    // 1`; both must be unused by any rule.
    for (int pair = 0; pair < kPriorityPairs && ids.priority == 0; ++pair) {
        const int priority = kFirstPriority + 2 * pair;
        bool free = !use.priorities.contains(priority) && !use.priorities.contains(priority + 1);
        for (const OwnerIds& other : held)
            free = free && other.priority != priority;
        if (free)
            ids.priority = priority;
    }
    // nullopt is returned when either range is used up.
    if (ids.table == 0 || ids.priority == 0)
        return std::nullopt;
    return ids;
}

// For owner 1000 the range is "1000-1000". The first rule looks up main with suppress_prefixlength
// 0, which ignores main's routes of length 0, so a default route falls through to the second rule.
// The second rule sends the owner's unmarked packets to the tunnel's table.
QList<QStringList> ownerRules(const OwnerIds& ids, uint owner) {
    const QString uidRange = QStringLiteral("%1-%1").arg(owner);
    // The computer's own traffic only ("iif lo"): a forwarded packet counts
    // as root's, and it is nobody's to send into root's tunnel.
    return {
        {QStringLiteral("pref"), QString::number(ids.priority), QStringLiteral("iif"),
         QStringLiteral("lo"), QStringLiteral("uidrange"), uidRange, QStringLiteral("lookup"),
         QStringLiteral("main"), QStringLiteral("suppress_prefixlength"), QStringLiteral("0")},
        // Only unmarked packets: wireguard-go's own carry the tunnel's mark,
        // and no packet of another tunnel's wireguard-go is unmarked either.
        {QStringLiteral("pref"), QString::number(ids.priority + 1), QStringLiteral("iif"),
         QStringLiteral("lo"), QStringLiteral("uidrange"), uidRange, QStringLiteral("fwmark"),
         QStringLiteral("0/0xffffffff"), QStringLiteral("lookup"), QString::number(ids.table)},
    };
}

// The name comes from the table number, so records with different ids never share a guard table.
QString guardTable(const OwnerIds& ids) {
    return QStringLiteral("tessaro_%1").arg(ids.table);
}

// Returns empty when the interface name is invalid or any address is not a plain host, so no
// partial ruleset is ever produced. The chain rejects packets sent out of the interface, or to any
// of the addresses, by a socket whose uid is not `owner`. For example: `oifname "wg0" meta skuid
// != 1000 reject with icmpx type admin-prohibited`.
QByteArray guardRuleset(const OwnerIds& ids, uint owner, const QString& interfaceName,
                        const QStringList& addresses) {
    if (!tunnelproto::isValidInterfaceName(interfaceName))
        return {};
    QStringList v4;
    QStringList v6;
    for (const QString& address : addresses) {
        // Only what parses back as a plain host goes into the text.
        const QString host = hostPrefix(address);
        if (host.isEmpty())
            return {};
        // The address is re-read and printed by QHostAddress, so only its normalised form reaches
        // the ruleset text.
        const QHostAddress parsed(host.section(QLatin1Char('/'), 0, 0));
        (parsed.protocol() == QAbstractSocket::IPv6Protocol ? v6 : v4).append(parsed.toString());
    }
    // Declaring the table first lets the delete succeed even when no guard exists yet.
    const QByteArray table = "inet " + guardTable(ids).toLatin1();
    // Refused at once: a caller is told, not left to time out.
    const QByteArray notOwner = " meta skuid != " + QByteArray::number(owner) +
                                " reject with icmpx type admin-prohibited\n";
    // Made and emptied first, so one transaction replaces what is there.
    QByteArray text = "table " + table + "\ndelete table " + table + "\ntable " + table +
                      " {\n chain output {\n  type filter hook output priority 0; policy accept;\n";
    text += "  oifname \"" + interfaceName.toLatin1() + "\"" + notOwner;
    if (!v4.isEmpty())
        text += "  ip daddr { " + v4.join(QStringLiteral(", ")).toLatin1() + " }" + notOwner;
    if (!v6.isEmpty())
        text += "  ip6 daddr { " + v6.join(QStringLiteral(", ")).toLatin1() + " }" + notOwner;
    text += " }\n}\n";
    return text;
}

} // namespace routeplan
