#include "tunnel-service/RouteApplier.h"

#include "tunnel-service/ServiceLog.h"
#include "tunnel-service/ToolRunner.h"
#include "tunnel-service/UserSlots.h"
#include "tunnel/TunnelServiceProtocol.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

// Argument lists are built in statements of their own: an initializer list
// inside a co_await expression trips GCC 12 ("array used as initializer").

namespace {
const QString k4 = QString::fromLatin1("-4");
const QString k6 = QString::fromLatin1("-6");
constexpr int kLockWaitMs = 30000;

QString familyFlag(const QString& addressOrNetwork) {
    return addressOrNetwork.contains(QLatin1Char(':')) ? k6 : k4;
}

// `ip` with the family flag, the rule verb ("add", "del") and one rule.
QStringList ruleArgs(const QString& family, const char* verb, const QStringList& rule) {
    return QStringList{family, QString::fromLatin1("rule"), QString::fromLatin1(verb)} + rule;
}

// `nft` deleting a tunnel's guard.
QStringList guardDeleteArgs(const routeplan::OwnerIds& ids) {
    return {QString::fromLatin1("delete"), QString::fromLatin1("table"),
            QString::fromLatin1("inet"), routeplan::guardTable(ids)};
}

struct Record {
    uid_t owner = 0;
    routeplan::OwnerIds ids;
    QString interfaceName;
};

QByteArray recordText(const Record& record) {
    return QJsonDocument(QJsonObject{{QString::fromLatin1("owner"), qint64(record.owner)},
                                     {QString::fromLatin1("table"), record.ids.table},
                                     {QString::fromLatin1("mark"), qint64(record.ids.mark)},
                                     {QString::fromLatin1("priority"), record.ids.priority},
                                     {QString::fromLatin1("interface"), record.interfaceName}})
        .toJson(QJsonDocument::Compact);
}

// Only values this service could have written: a record is turned into
// commands run as root.
std::optional<Record> parseRecord(const QByteArray& text) {
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    Record record;
    const qint64 owner = object.value(QString::fromLatin1("owner")).toInteger(-1);
    record.ids.table = object.value(QString::fromLatin1("table")).toInt();
    record.ids.mark = quint32(object.value(QString::fromLatin1("mark")).toInteger());
    record.ids.priority = object.value(QString::fromLatin1("priority")).toInt();
    record.interfaceName = object.value(QString::fromLatin1("interface")).toString();
    const int pair = record.ids.priority - routeplan::kFirstPriority;
    if (owner < 0 || owner > 0xfffffffeLL || record.ids.table < routeplan::kFirstTable ||
        record.ids.table >= routeplan::kFirstTable + routeplan::kTableCount ||
        record.ids.mark != quint32(record.ids.table) || pair < 0 || pair % 2 != 0 ||
        pair / 2 >= routeplan::kPriorityPairs ||
        !tunnelproto::isValidInterfaceName(record.interfaceName))
        return std::nullopt;
    record.owner = uid_t(owner);
    return record;
}

QCoro::Task<QList<QHostAddress>> lookUp(QString name) {
    auto promise = std::make_shared<QPromise<QHostInfo>>();
    QFuture<QHostInfo> future = promise->future();
    promise->start();
    QHostInfo::lookupHost(name, QCoreApplication::instance(), [promise](const QHostInfo& info) {
        promise->addResult(info);
        promise->finish();
    });
    const QHostInfo info = co_await future;
    co_return info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
}
} // namespace

RouteApplier::RouteApplier(RoutingTools tools, uid_t owner, UserSlots* userSlots)
    : tools_(std::move(tools)), owner_(owner), slots_(userSlots) {}

QCoro::Task<std::optional<QList<routeplan::TableRoute>>>
RouteApplier::readRouteTable(QString family, QSet<QString> othersTables,
                             QSet<QString> othersDevices, routeplan::RuleUse* use,
                             QSet<QString>* routeTables, bool* rulesRead) {
    // Every table a rule looks up: a route of ours can take traffic from a
    // route there as much as from one in main.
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
    if (rulesRead)
        *rulesRead = rules.ok();
    if (rules.ok())
        routeplan::addRuleUse(rules.output, use);
    if (!rules.ok() || !show.ok())
        co_return std::nullopt;
    QStringList tables = routeplan::parseRuleTables(rules.output);
    if (tables.isEmpty())
        co_return std::nullopt;
    // Only their owners' traffic looks up other owners' tunnels, and our
    // own table holds only routes on our interface.
    for (const QString& table : othersTables)
        tables.removeAll(table);
    if (ids_)
        tables.removeAll(QString::number(ids_->table));
    const auto protocol =
        family == k6 ? QAbstractSocket::IPv6Protocol : QAbstractSocket::IPv4Protocol;
    const QList<routeplan::TableRoute> all = routeplan::parseRouteJson(show.output, protocol);
    *routeTables += routeplan::tablesOf(all);
    QList<routeplan::TableRoute> looked = routeplan::routesInTables(all, tables);
    for (routeplan::TableRoute& route : looked)
        route.othersTunnel = othersDevices.contains(route.dev);
    co_return looked;
}

QCoro::Task<RouteApplier::Tables> RouteApplier::readTables() {
    Tables tables;
    QSet<QString> othersTables;
    QSet<QString> othersDevices;
    if (slots_) {
        for (const QByteArray& text : slots_->liveRecords()) {
            const auto record = parseRecord(text);
            if (!record)
                continue;
            tables.held.append(record->ids);
            if (record->owner != owner_) {
                othersTables.insert(QString::number(record->ids.table));
                othersDevices.insert(record->interfaceName);
            }
        }
    }
    tables.v4 = co_await readRouteTable(k4, othersTables, othersDevices, &tables.rules,
                                        &tables.routeTables, nullptr);
    tables.v6 = co_await readRouteTable(k6, othersTables, othersDevices, &tables.rules,
                                        &tables.routeTables, &tables.v6Rules);
    co_return tables;
}

QCoro::Task<QList<QHostAddress>> RouteApplier::peerEndpoints(WgConfig config,
                                                             QStringList* unresolved) {
    QList<QHostAddress> endpoints;
    for (const WgPeer& peer : config.peers) {
        if (peer.endpoint.isEmpty())
            continue;
        const QString address = wgvalue::endpointAddress(peer.endpoint);
        if (!address.isEmpty()) {
            endpoints.append(QHostAddress(address));
            continue;
        }
        // A relay's endpoint may be a host name; every address it has is
        // checked, as wg may take any of them.
        const QString host = wgvalue::endpointHost(peer.endpoint);
        const QList<QHostAddress> found = co_await lookUp(host);
        if (found.isEmpty())
            unresolved->append(peer.endpoint);
        endpoints += found;
    }
    co_return endpoints;
}

QCoro::Task<QString> RouteApplier::plan(const WgConfig& config, const Tables& tables,
                                        QStringList* addresses, QStringList* routes) {
    QStringList notes;
    QStringList unresolved;
    const QList<QHostAddress> endpoints = co_await peerEndpoints(config, &unresolved);
    for (const QString& endpoint : unresolved)
        notes.append(QString::fromLatin1("endpoint ") + endpoint +
                     QString::fromLatin1(" refused: its name does not resolve"));
    QList<routeplan::TableRoute> table = tables.v4.value_or(QList<routeplan::TableRoute>());
    table += tables.v6.value_or(QList<routeplan::TableRoute>());
    const auto readable = [&](const QString& text) {
        return text.contains(QLatin1Char(':')) ? tables.v6.has_value() : tables.v4.has_value();
    };
    QStringList checkedAddresses;
    for (const QString& address : config.addresses) {
        if (readable(address))
            checkedAddresses.append(address);
        else
            notes.append(QString::fromLatin1("address ") + address +
                         QString::fromLatin1(" refused: the routing table could not be read"));
    }
    const routeplan::Plan addressPlan =
        routeplan::planAddresses(checkedAddresses, endpoints, table, name_);
    notes += addressPlan.notes;
    QStringList prefixes;
    for (const WgPeer& peer : config.peers) {
        for (const QString& prefix : peer.allowedIps) {
            if (readable(prefix))
                prefixes.append(prefix);
            else
                notes.append(QString::fromLatin1("no route for ") + prefix +
                             QString::fromLatin1(": the routing table could not be read"));
        }
    }
    const routeplan::Plan routePlan =
        routeplan::planRoutes(prefixes, endpoints, table, name_, routes_);
    notes += routePlan.notes;
    if (addresses)
        *addresses = addressPlan.routes;
    if (routes)
        *routes = routePlan.routes;
    co_return notes.join(QString::fromLatin1("; "));
}

QCoro::Task<QString> RouteApplier::refusals(WgConfig config) {
    // Under the lock, as its look at the other tunnels' slots must not meet a start
    // taking one.
    if (const QString why = co_await lock(); !why.isEmpty())
        co_return why;
    const Tables tables = co_await readTables();
    const QString why = co_await plan(config, tables, nullptr, nullptr);
    unlock();
    co_return why;
}

QCoro::Task<QString> RouteApplier::lock() {
    if (!slots_)
        co_return QString();
    for (int waited = 0;; waited += 20) {
        QString why;
        if (slots_->tryLockPlanning(&why))
            co_return QString();
        if (!why.isEmpty())
            co_return QString::fromLatin1("the routes cannot be planned: ") + why;
        if (waited >= kLockWaitMs)
            co_return QString::fromLatin1("the routes cannot be planned: another start holds "
                                          "them too long");
        co_await QCoro::sleepFor(20ms);
    }
}

void RouteApplier::unlock() {
    if (slots_)
        slots_->unlockPlanning();
}

QCoro::Task<QString> RouteApplier::apply(WgConfig config) {
    if (const QString why = co_await lock(); !why.isEmpty())
        co_return why;
    co_await removeDead();
    const Tables tables = co_await readTables();
    QStringList addresses;
    QStringList routes;
    QString why = co_await plan(config, tables, &addresses, &routes);
    if (!why.isEmpty())
        why = QString::fromLatin1("configuration refused: ") + why;
    if (why.isEmpty() && !ids_) {
        ids_ = routeplan::pickOwnerIds(tables.rules, tables.routeTables, tables.held);
        if (!ids_) {
            why = QString::fromLatin1("no routing table or rule priority is free for the tunnel");
        } else if (slots_ && !slots_->writeRecord(recordText(Record{owner_, *ids_, name_}))) {
            ids_.reset();
            why = QString::fromLatin1("the tunnel's record cannot be kept");
        } else {
            const QStringList markArgs{QString::fromLatin1("set"), name_,
                                       QString::fromLatin1("fwmark"), QString::number(ids_->mark)};
            const ToolResult mark = co_await runTool(tools_.wg, markArgs, {}, 5000, true);
            if (!mark.ok())
                why = QString::fromLatin1("wireguard-go's packets could not be marked");
            else if (!co_await addRules(tables.v6Rules))
                why = QString::fromLatin1("the owner's routing rules could not be set");
        }
    }
    if (why.isEmpty())
        why = co_await setTo(addresses, routes);
    unlock();
    co_return why;
}

QCoro::Task<bool> RouteApplier::addRules(bool v6) {
    QStringList families{k4};
    if (v6)
        families.append(k6);
    for (const QString& family : families) {
        for (const QStringList& rule : routeplan::ownerRules(*ids_, owner_)) {
            if (!(co_await runTool(tools_.ip, ruleArgs(family, "add", rule))).ok())
                co_return false;
            rulesSet_.append(ruleArgs(family, "del", rule));
        }
    }
    co_return true;
}

QCoro::Task<bool> RouteApplier::setGuard(QStringList addresses) {
    const QByteArray ruleset = routeplan::guardRuleset(*ids_, owner_, name_, addresses);
    if (ruleset.isEmpty())
        co_return false;
    const QStringList nftArgs{QString::fromLatin1("-f"), QString::fromLatin1("-")};
    const ToolResult set = co_await runTool(tools_.nft, nftArgs, ruleset);
    if (set.ok())
        guardSet_ = true;
    co_return set.ok();
}

QCoro::Task<QString> RouteApplier::change(QStringList addresses, QStringList routes) {
    for (const QString& address : QStringList(addresses_)) {
        if (addresses.contains(address))
            continue;
        if (!(co_await runTool(tools_.ip, addressArgs("del", address))).ok())
            co_return QString::fromLatin1("the address ") + address +
                QString::fromLatin1(" could not be removed");
        addresses_.removeAll(address);
    }
    for (const QString& address : addresses) {
        if (addresses_.contains(address))
            continue;
        // A host address without a prefix route: every network the tunnel
        // reaches is a route the planner decided.
        const QStringList addArgs = addressArgs("add", address)
                                    << QString::fromLatin1("noprefixroute");
        if (!(co_await runTool(tools_.ip, addArgs)).ok())
            co_return QString::fromLatin1("configuration refused: the address ") + address +
                QString::fromLatin1(" could not be set");
        addresses_.append(address);
    }
    for (const QString& route : QStringList(routes_)) {
        if (!routes.contains(route) && !co_await removeRoute(route))
            co_return QString::fromLatin1("the route ") + route +
                QString::fromLatin1(" could not be removed");
    }
    for (const QString& route : routes) {
        if (routes_.contains(route))
            continue;
        // Never "replace": nothing but our own table is touched.
        if (!(co_await runTool(tools_.ip, routeArgs("add", route))).ok())
            co_return QString::fromLatin1("configuration refused: the route ") + route +
                QString::fromLatin1(" could not be set");
        routes_.append(route);
    }
    co_return QString();
}

QCoro::Task<QString> RouteApplier::setTo(QStringList addresses, QStringList routes) {
    const QStringList oldAddresses = addresses_;
    const QStringList oldRoutes = routes_;
    // The guard holds a new address before it is there, and an old one
    // until it is gone.
    QStringList guarded = addresses_;
    for (const QString& address : addresses) {
        if (!guarded.contains(address))
            guarded.append(address);
    }
    if (!co_await setGuard(guarded))
        co_return QString::fromLatin1("the guard of the tunnel's addresses could not be set");
    const QString why = co_await change(addresses, routes);
    if (!why.isEmpty()) {
        serviceLog(why);
        // Nothing half set: back to what was.
        co_await change(oldAddresses, oldRoutes);
    }
    co_await setGuard(addresses_);
    co_return why;
}

QStringList RouteApplier::routeArgs(const char* verb, const QString& route) const {
    return {familyFlag(route),
            QString::fromLatin1("route"),
            QString::fromLatin1(verb),
            route,
            QString::fromLatin1("dev"),
            name_,
            QString::fromLatin1("table"),
            QString::number(ids_->table)};
}

QStringList RouteApplier::addressArgs(const char* verb, const QString& address) const {
    return {familyFlag(address),        QString::fromLatin1("address"),
            QString::fromLatin1(verb),  address,
            QString::fromLatin1("dev"), name_};
}

QCoro::Task<bool> RouteApplier::leftBy(routeplan::OwnerIds ids) {
    const QStringList listArgs{QString::fromLatin1("list"), QString::fromLatin1("table"),
                               QString::fromLatin1("inet"), routeplan::guardTable(ids)};
    if ((co_await runTool(tools_.nft, listArgs, {}, 5000, true)).ok())
        co_return true;
    for (const QString& family : {k4, k6}) {
        const QStringList showArgs{family, QString::fromLatin1("-j"), QString::fromLatin1("rule"),
                                   QString::fromLatin1("show")};
        const ToolResult rules = co_await runTool(tools_.ip, showArgs, {}, 5000, true);
        routeplan::RuleUse use;
        if (rules.ok())
            routeplan::addRuleUse(rules.output, &use);
        if (use.priorities.contains(ids.priority) || use.priorities.contains(ids.priority + 1))
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> RouteApplier::removeRoute(QString route) {
    const ToolResult del = co_await runTool(tools_.ip, routeArgs("del", route));
    if (!del.ok()) {
        serviceLog(QString::fromLatin1("route not removed: ") + route);
        co_return false;
    }
    routes_.removeAll(route);
    co_return true;
}

QCoro::Task<> RouteApplier::removeRoutes() {
    if (!ids_)
        co_return;
    for (const QString& route : QStringList(routes_))
        co_await removeRoute(route);
    for (const QStringList& del : QList<QStringList>(rulesSet_)) {
        if ((co_await runTool(tools_.ip, del, {}, 5000, true)).ok())
            rulesSet_.removeOne(del);
    }
    addresses_.clear(); // they go with the interface
}

QCoro::Task<> RouteApplier::removeGuard() {
    if (!ids_)
        co_return;
    bool clean = routes_.isEmpty() && rulesSet_.isEmpty();
    if (guardSet_) {
        clean = (co_await runTool(tools_.nft, guardDeleteArgs(*ids_))).ok() && clean;
        guardSet_ = false;
    }
    // Kept when something stayed: the next start removes it.
    if (slots_ && clean)
        slots_->clearRecord();
    ids_.reset();
    routes_.clear();
    rulesSet_.clear();
}

QCoro::Task<> RouteApplier::removeDead() {
    if (!slots_)
        co_return;
    for (const UserSlots::DeadRecord& dead : slots_->deadRecords()) {
        const auto record = parseRecord(dead.record);
        if (record) {
            serviceLog(QString::fromLatin1("removing what the ended tunnel %1 left")
                           .arg(record->interfaceName));
            for (const QString& family : {k4, k6}) {
                for (const QStringList& rule : routeplan::ownerRules(record->ids, record->owner))
                    co_await runTool(tools_.ip, ruleArgs(family, "del", rule), {}, 5000, true);
                // Its routes, if its interface still stands; none else.
                const QStringList flushArgs{family,
                                            QString::fromLatin1("route"),
                                            QString::fromLatin1("flush"),
                                            QString::fromLatin1("table"),
                                            QString::number(record->ids.table),
                                            QString::fromLatin1("dev"),
                                            record->interfaceName};
                co_await runTool(tools_.ip, flushArgs, {}, 5000, true);
            }
            // Each delete fails as well when its thing was gone already: what
            // is left is read instead, and a record with something left is kept.
            co_await runTool(tools_.nft, guardDeleteArgs(record->ids), {}, 5000, true);
            if (co_await leftBy(record->ids)) {
                serviceLog(QString::fromLatin1("what the ended tunnel %1 left stays; kept for the "
                                               "next start")
                               .arg(record->interfaceName));
                slots_->keep(dead);
                continue;
            }
        }
        slots_->release(dead);
    }
}
