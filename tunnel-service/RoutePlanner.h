#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// What the service may route into its interface — every peer's AllowedIPs and
// the interface's own addresses — decided from the computer's routes as they
// stand.  Pure: it reads parsed data and changes nothing, so it is tested and
// fuzzed on its own.
//
// The rule: a prefix is taken only when it lies in private-use space (10/8,
// 172.16/12, 192.168/16, 100.64/10, fc00::/7), holds no peer endpoint, and
// overlaps — equal, inside or around — no route of the computer but a default
// route, in any table a routing rule looks up.  Routes on the tunnel's own
// interface are ours and do not count.
namespace routeplan {

// One route of `ip -j route show table all`.
struct TableRoute {
    QHostAddress network; // host bits cleared
    int prefixLength = 0;
    QString dev;             // empty when the route names no device
    QString table;           // "main" when ip names none
    bool viaGateway = false; // a gateway or a multipath route
    bool unicast = true;     // no route type, or "unicast"

    QString prefix() const;
};

// The routes of one family's JSON listing; anything that is not a route of
// that family is skipped.
QList<TableRoute> parseRouteJson(const QByteArray& json,
                                 QAbstractSocket::NetworkLayerProtocol family);

// The tables that the rules of `ip -j rule` look up, in rule order, once each.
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

// Interface addresses ("address/length"): each is set as a host address
// (/32, /128), so it brings no route of its own, and follows the same rule
// as a host prefix.  `routes` holds the accepted ones as "address/32" or
// "address/128".
// "address/length" as the host prefix "address/32" or "address/128"; empty
// when it is not an address.
QString hostPrefix(const QString& address);

Plan planAddresses(const QStringList& addresses, const QList<QHostAddress>& endpoints,
                   const QList<TableRoute>& table, const QString& tunnelDev);

} // namespace routeplan
