#include "tunnel-service/RouteApplier.h"

#include "tunnel-service/ServiceLog.h"
#include "tunnel-service/ToolRunner.h"

// Argument lists are built in statements of their own: an initializer list
// inside a co_await expression trips GCC 12 ("array used as initializer").

namespace {
QString familyFlag(const QString& addressOrNetwork) {
    return addressOrNetwork.contains(QLatin1Char(':')) ? QString::fromLatin1("-6")
                                                       : QString::fromLatin1("-4");
}
} // namespace

QCoro::Task<bool> RouteApplier::applyAddresses(QStringList before, QStringList after) {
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
        const ToolResult del = co_await runTool(ip_, addressDelArgs);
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
        const ToolResult add = co_await runTool(ip_, addressAddArgs);
        ok = ok && add.ok();
    }
    co_return ok;
}

QCoro::Task<std::optional<QList<routeplan::TableRoute>>>
RouteApplier::readRouteTable(QString family) {
    // Every table a rule looks up: a route of ours in main can take traffic
    // from a route there as much as from one in main.
    const QStringList ruleArgs{family, QString::fromLatin1("-j"), QString::fromLatin1("rule"),
                               QString::fromLatin1("show")};
    const ToolResult rules = co_await runTool(ip_, ruleArgs, {}, 5000, true);
    const QStringList showArgs{family,
                               QString::fromLatin1("-j"),
                               QString::fromLatin1("route"),
                               QString::fromLatin1("show"),
                               QString::fromLatin1("table"),
                               QString::fromLatin1("all")};
    const ToolResult show = co_await runTool(ip_, showArgs, {}, 5000, true);
    if (!rules.ok() || !show.ok())
        co_return std::nullopt;
    const QStringList tables = routeplan::parseRuleTables(rules.output);
    if (tables.isEmpty())
        co_return std::nullopt;
    const auto protocol = family == QLatin1String("-6") ? QAbstractSocket::IPv6Protocol
                                                        : QAbstractSocket::IPv4Protocol;
    co_return routeplan::routesInTables(routeplan::parseRouteJson(show.output, protocol), tables);
}

QCoro::Task<QString> RouteApplier::refusedAddresses(WgConfig config) {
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

QList<QHostAddress> RouteApplier::peerEndpoints(const WgConfig& config) {
    QList<QHostAddress> endpoints;
    for (const WgPeer& peer : config.peers) {
        const QString address = wgvalue::endpointAddress(peer.endpoint);
        if (!address.isEmpty())
            endpoints.append(QHostAddress(address));
    }
    return endpoints;
}

QCoro::Task<> RouteApplier::applyRoutes(WgConfig config) {
    // Without a family's table a prefix could take over a network of the
    // computer: none of that family is routed then.
    const auto table4 = co_await readRouteTable(QString::fromLatin1("-4"));
    const auto table6 = co_await readRouteTable(QString::fromLatin1("-6"));
    if (!table4 && !table6) {
        serviceLog(
            QString::fromLatin1("routes left as they are: the routing table could not be read"));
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
        const ToolResult add = co_await runTool(ip_, routeAddArgs);
        if (add.ok())
            routes_.append(route);
        else
            serviceLog(QString::fromLatin1("route not set: ") + route);
    }
}

void RouteApplier::warnOnce(const QString& note) {
    if (notes_.contains(note))
        return;
    notes_.insert(note);
    serviceLog(note);
}

QCoro::Task<> RouteApplier::removeRoute(QString route) {
    const QStringList routeDelArgs{familyFlag(route),          QString::fromLatin1("route"),
                                   QString::fromLatin1("del"), route,
                                   QString::fromLatin1("dev"), name_};
    const ToolResult del = co_await runTool(ip_, routeDelArgs);
    if (!del.ok())
        serviceLog(QString::fromLatin1("route not removed: ") + route);
    routes_.removeAll(route);
}

QCoro::Task<> RouteApplier::removeRoutes() {
    for (const QString& route : QStringList(routes_))
        co_await removeRoute(route);
    notes_.clear();
    routes_.clear();
}
