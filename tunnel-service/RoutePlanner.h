#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// Which AllowedIPs prefixes the service may route into its interface, decided
// from the computer's routing table as it stands.  Pure: it reads parsed data
// and changes nothing, so it is tested and fuzzed on its own.
namespace routeplan {

// One line of `ip -o route show table main`.
struct TableRoute {
    QHostAddress network; // host bits cleared
    int prefixLength = 0;
    QString dev;             // empty when the route names no device
    bool viaGateway = false; // "via" or a multipath route
    bool unicast = true;     // no route type word, or "unicast"

    QString prefix() const;
};

// Lines that are not routes are skipped.  Both families may be mixed.
QList<TableRoute> parseRouteTable(const QByteArray& output);

struct Plan {
    QStringList routes; // "network/length", host bits cleared, in the order given
    QStringList notes;  // one line per prefix left out, naming it
};

// A prefix is left out when it is a default network, holds a peer endpoint,
// equals a route the service did not add, or equals or lies inside a network
// directly connected on another interface.  The kernel's own route for the
// tunnel's address (on `tunnelDev`, not in `ownRoutes`) is left out without a
// note: that traffic already goes into the tunnel.
Plan planRoutes(const QStringList& prefixes, const QList<QHostAddress>& endpoints,
                const QList<TableRoute>& table, const QString& tunnelDev,
                const QStringList& ownRoutes);

} // namespace routeplan
