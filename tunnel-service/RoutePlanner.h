#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// What the service may route into its interface — every peer's AllowedIPs and
// the interface's own addresses — decided from the computer's routes as they
// stand.  Pure: it reads parsed data and changes nothing, so it is tested and
// fuzzed on its own.
//
// The rule: a prefix is taken only when it lies in private-use space (10/8,
// 172.16/12, 192.168/16, 100.64/10, fc00::/7), holds no peer endpoint, and
// overlaps — equal, inside or around — no route of the computer but a default
// route, in any table a routing rule looks up.  Routes on the tunnel's own
// interface are ours and do not count, nor do the tables of other owners'
// tunnels: only their owners' traffic looks those up.  A default route does
// not count because the tunnel's table is looked up by its owner alone, after
// the main table's specific routes: only the owner's traffic to the prefix
// leaves the default route for the tunnel.
namespace routeplan {

// One route of `ip -j -N route show table all`.
struct TableRoute {
    QHostAddress network; // host bits cleared
    int prefixLength = 0;
    QString dev;             // empty when the route names no device
    QString table;           // by number; "254" (main) when ip names none
    bool viaGateway = false; // a gateway or a multipath route
    bool unicast = true;     // no route type, or unicast (1)
    // On another owner's tunnel (its addresses, in the local table): a
    // prefix may hold it, as a channel network holds another member's
    // address, but not lie in it.
    bool othersTunnel = false;

    QString prefix() const;
};

// The routes of one family's JSON listing; anything that is not a route of
// that family is skipped.
QList<TableRoute> parseRouteJson(const QByteArray& json,
                                 QAbstractSocket::NetworkLayerProtocol family);

// The tables that the rules of `ip -j -N rule` look up, in rule order, once
// each.
QStringList parseRuleTables(const QByteArray& json);

// The routes that lie in one of `tables`.
QList<TableRoute> routesInTables(const QList<TableRoute>& routes, const QStringList& tables);

struct Plan {
    QStringList routes; // "network/length", host bits cleared, in the order given
    QStringList notes;  // one line per prefix left out, naming it and why
};

// AllowedIPs: the prefixes to route.  The kernel's own route on `tunnelDev`
// equal to a prefix (not in `ownRoutes`, the ones we added) is left out
// without a note: that traffic already goes into the tunnel.
Plan planRoutes(const QStringList& prefixes, const QList<QHostAddress>& endpoints,
                const QList<TableRoute>& table, const QString& tunnelDev,
                const QStringList& ownRoutes);

// "address/length" as the host prefix "address/32" or "address/128"; empty
// when it is not an address (or names a scope).
QString hostPrefix(const QString& address);

// The single hosts other owners' running tunnels hold.  An address of ours
// is local to the whole computer: on one of these it would take that host
// from them.
struct OthersHosts {
    QList<QHostAddress> addresses; // their interfaces' own
    QList<QHostAddress> routes;    // the /32 and /128 they route (a device)
    QList<QHostAddress> endpoints; // where their peers are reached
};

// Interface addresses ("address/length"): each is set as a host address
// (/32, /128), so it brings no route of its own, and follows the same rule
// as a host prefix, and none may be a host of `others`.  `routes` holds the
// accepted ones as "address/32" or "address/128".
Plan planAddresses(const QStringList& addresses, const QList<QHostAddress>& endpoints,
                   const QList<TableRoute>& table, const QString& tunnelDev,
                   const OthersHosts& others = {});

// Why one of our peers' endpoints cannot be reached, or empty: another
// owner's tunnel address answers locally, for nobody but that owner.
QString endpointRefusal(const QHostAddress& endpoint, const OthersHosts& others);

// A v4-mapped IPv6 address as the IPv4 address it is; others as they are.
QHostAddress plainAddress(const QHostAddress& address);

// What the computer's routing rules (`ip -j -N rule show`, either family) use,
// so that a tunnel's own picks collide with none of them.
struct RuleUse {
    QSet<int> priorities;
    QSet<QString> tables;
    QList<std::pair<quint32, quint32>> marks; // fwmark and mask
};
void addRuleUse(const QByteArray& json, RuleUse* use);

// The routing table, packet mark and first of two rule priorities that one
// tunnel holds for its owner.
struct OwnerIds {
    int table = 0;
    quint32 mark = 0;
    int priority = 0;
};
inline constexpr int kFirstTable = 52000;
inline constexpr int kTableCount = 1000;
inline constexpr int kFirstPriority = 31000;
inline constexpr int kPriorityPairs = 500;

// Free ids: a table no rule names and no route lies in (`routeTables`), a
// mark no rule would match (the table's number) and two priorities no rule
// has, none held by another tunnel (`held`).
std::optional<OwnerIds> pickOwnerIds(const RuleUse& use, const QSet<QString>& routeTables,
                                     const QList<OwnerIds>& held);

// The tables of `routes`, as ip names them.
QSet<QString> tablesOf(const QList<TableRoute>& routes);

// The `ip` argument lists (after the family flag) of the owner's two rules:
// the main table's specific routes first, then the tunnel's table for the
// owner's unmarked traffic (wireguard-go's packets carry the mark).
QList<QStringList> ownerRules(const OwnerIds& ids, uint owner);

// The nftables name of a tunnel's guard.
QString guardTable(const OwnerIds& ids);
// The `nft -f -` text that (re)makes a tunnel's guard: traffic of every
// account but the owner to the tunnel's addresses, and out of its interface,
// is dropped.  `addresses` are host prefixes; the text is written from them
// parsed, and empty (no guard) when one is not a plain address or the
// interface name is not a valid one.
QByteArray guardRuleset(const OwnerIds& ids, uint owner, const QString& interfaceName,
                        const QStringList& addresses);

} // namespace routeplan
