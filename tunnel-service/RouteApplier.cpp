/*
 * Gives one tunnel interface its addresses, routes, per-owner routing rules, packet mark and
 * nftables guard, using a routing table and rule priorities picked against those already in use.
 * apply and refusals take a planning lock shared through the user slots, read both families' rules
 * and tables along with the other tunnels' records, and let the planner decide what may be set.
 * apply then picks ids once, records them in a slot, marks wireguard-go's packets, adds rules and
 * changes addresses and routes, rolling back on failure. Removal runs routes and rules first,
 * guard and record after; removeDead cleans up after ended tunnels.
 */
#include "tunnel-service/RouteApplier.h"

#include "tunnel-service/ServiceLog.h"
#include "tunnel-service/ToolRunner.h"
#include "tunnel-service/UserSlots.h"
#include "tunnel-service/WireGuardGoProcess.h"
#include "tunnel/TunnelServiceProtocol.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QHash>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

// Argument lists are built in statements of their own: an initializer list
// inside a co_await expression trips GCC 12 ("array used as initializer").

namespace {
const QString k4 = QString::fromLatin1("-4");
const QString k6 = QString::fromLatin1("-6");
// How long lock keeps retrying while another start holds planning, in milliseconds; it retries
// every 20 ms.
constexpr int kLockWaitMs = 30000;

QString familyFlag(const QString& addressOrNetwork) {
    // A colon marks IPv6 for an address or a network alike, so ip gets -6; anything else gets -4.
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

// What a tunnel leaves in its slot: enough to undo its rules, routes, guard and interface after it
// has died.
struct Record {
    uid_t owner = 0;
    routeplan::OwnerIds ids;
    QString interfaceName;
    QString instance; // empty: none
};

// Compact JSON; instance is written only when set, and parseRecord reads its absence as empty.
QByteArray recordText(const Record& record) {
    QJsonObject object{{QString::fromLatin1("owner"), qint64(record.owner)},
                       {QString::fromLatin1("table"), record.ids.table},
                       {QString::fromLatin1("mark"), qint64(record.ids.mark)},
                       {QString::fromLatin1("priority"), record.ids.priority},
                       {QString::fromLatin1("interface"), record.interfaceName}};
    if (!record.instance.isEmpty())
        object.insert(QString::fromLatin1("instance"), record.instance);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Only values this service could have written: a record is turned into
// commands run as root.
std::optional<Record> parseRecord(const QByteArray& text) {
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    Record record;
    // A missing owner reads as -1, so the range check below refuses it.
    const qint64 owner = object.value(QString::fromLatin1("owner")).toInteger(-1);
    record.ids.table = object.value(QString::fromLatin1("table")).toInt();
    record.ids.mark = quint32(object.value(QString::fromLatin1("mark")).toInteger());
    record.ids.priority = object.value(QString::fromLatin1("priority")).toInt();
    record.interfaceName = object.value(QString::fromLatin1("interface")).toString();
    record.instance = object.value(QString::fromLatin1("instance")).toString();
    // Priorities come in pairs from kFirstPriority: the offset must be even and its half below
    // kPriorityPairs, e.g. kFirstPriority + 4 is pair 2.
    const int pair = record.ids.priority - routeplan::kFirstPriority;
    // The owner must be at most 0xfffffffe, the table must lie in the service's range and equal
    // the mark, and the interface name and instance must be well formed; any failure drops the
    // whole record.
    if (owner < 0 || owner > 0xfffffffeLL || record.ids.table < routeplan::kFirstTable ||
        record.ids.table >= routeplan::kFirstTable + routeplan::kTableCount ||
        record.ids.mark != quint32(record.ids.table) || pair < 0 || pair % 2 != 0 ||
        pair / 2 >= routeplan::kPriorityPairs ||
        !tunnelproto::isValidInterfaceName(record.interfaceName) ||
        (!record.instance.isEmpty() && !RouteApplier::isInstance(record.instance)))
        return std::nullopt;
    record.owner = uid_t(owner);
    return record;
}

// A control socket nobody answers on is a killed wireguard-go's: it goes.
// Whether one is still there.
bool removeStaleSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // A path too long for sun_path cannot be tested, so it counts as still there.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return true;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    const bool answered =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // errno is saved before close can change it.
    const int error = errno;
    ::close(fd);
    if (answered)
        return true;
    // Only a refused connection shows nobody listens; after other failures the file is left, and
    // the result is whether it still exists.
    if (error == ECONNREFUSED)
        ::unlink(name.constData());
    return QFile::exists(path);
}

// The endpoints of `wg show <name> endpoints`.
QList<QHostAddress> parseWgEndpoints(const QByteArray& output) {
    QList<QHostAddress> out;
    for (const QByteArray& line : output.split('\n')) {
        // The endpoint is the second tab-separated field; lines whose endpoint yields no address
        // are skipped.
        const QString endpoint =
            QString::fromLatin1(line).section(QLatin1Char('\t'), 1, 1).trimmed();
        const QString address = wgvalue::endpointAddress(endpoint);
        if (!address.isEmpty())
            out.append(QHostAddress(address));
    }
    return out;
}
} // namespace

RouteApplier::RouteApplier(RoutingTools tools, uid_t owner, UserSlots* userSlots, QString instance)
    : tools_(std::move(tools)), owner_(owner), slots_(userSlots), instance_(std::move(instance)) {}

bool RouteApplier::isInstance(const QString& text) {
    // Exactly 32 lowercase hex digits and nothing else.
    static const QRegularExpression id(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{32}")));
    return id.match(text).hasMatch();
}

QCoro::Task<RouteApplier::Endpoints> RouteApplier::resolve(WgConfig config) {
    Endpoints out;
    // Looked up at once, each name once; the answers are read when all came
    // or the time is up, whichever is first.  One that comes later is only
    // counted.
    struct Lookups {
        QStringList names;
        QHash<QString, QList<QHostAddress>> found;
        qsizetype unanswered = 0;
        QPromise<void> gate;
        QPromise<void> answered;
        bool open = true;
        void close() {
            if (open) {
                open = false;
                gate.finish();
            }
        }
    };
    // Shared with each lookup callback and the timer, so answers arriving after resolve has
    // returned still find it.
    const auto lookups = std::make_shared<Lookups>();
    lookups->gate.start();
    // gate opens when every name answered or the time ran out; answered finishes only when all
    // answers came, late ones included.
    lookups->answered.start();
    QFuture<void> done = lookups->gate.future();
    for (const WgPeer& peer : config.peers) {
        const QString host = wgvalue::endpointHost(peer.endpoint);
        // Only endpoints whose host is not a literal address are looked up, each distinct name
        // once.
        if (!peer.endpoint.isEmpty() && wgvalue::endpointAddress(peer.endpoint).isEmpty() &&
            !lookups->names.contains(host))
            lookups->names.append(host);
    }
    lookups->unanswered = lookups->names.size();
    for (const QString& name : lookups->names) {
        QHostInfo::lookupHost(name, QCoreApplication::instance(),
                              [lookups, name](const QHostInfo& info) {
                                  // Every answer counts down, even after the gate closed, so
                                  // answered still finishes for lookupsAnswered.
                                  if (--lookups->unanswered == 0)
                                      lookups->answered.finish();
                                  // Answers after the gate closed are not stored, so found stays
                                  // as it was when resolve read it.
                                  if (!lookups->open)
                                      return;
                                  // A failed lookup is stored as an empty list, reported below as
                                  // not resolving; a name absent from found did not answer in
                                  // time.
                                  if (info.error() == QHostInfo::NoError)
                                      lookups->found.insert(name, info.addresses());
                                  else
                                      lookups->found.insert(name, {});
                                  if (lookups->found.size() == lookups->names.size())
                                      lookups->close();
                              });
    }
    // With no names there is nothing to wait for: both promises finish at once and the await below
    // returns immediately.
    if (lookups->names.isEmpty()) {
        lookups->answered.finish();
        lookups->close();
    } else {
        // Finished futures are pruned so the list holds only lookups still outstanding.
        lookups_.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
        lookups_.append(lookups->answered.future());
        // The deadline opens the gate even while answers are outstanding.
        QTimer::singleShot(kResolveMs, QCoreApplication::instance(),
                           [lookups] { lookups->close(); });
    }
    co_await done;

    // Peers without an endpoint are skipped; literal addresses are used as they are.
    for (const WgPeer& peer : config.peers) {
        if (peer.endpoint.isEmpty())
            continue;
        const QString address = wgvalue::endpointAddress(peer.endpoint);
        if (!address.isEmpty()) {
            out.peers.append({peer.endpoint, {QHostAddress(address)}});
            continue;
        }
        // A relay's endpoint may be a host name; every address it has is
        // checked, as wg may take any of them.
        const QString host = wgvalue::endpointHost(peer.endpoint);
        const auto found = lookups->found.constFind(host);
        if (found == lookups->found.constEnd())
            out.notes.append(QString::fromLatin1("endpoint ") + peer.endpoint +
                             QString::fromLatin1(" refused: its name does not resolve within "
                                                 "%1 s")
                                 .arg(kResolveMs / 1000));
        else if (found->isEmpty())
            out.notes.append(QString::fromLatin1("endpoint ") + peer.endpoint +
                             QString::fromLatin1(" refused: its name does not resolve"));
        else
            out.peers.append({peer.endpoint, *found});
    }
    co_return out;
}

QCoro::Task<> RouteApplier::lookupsAnswered() {
    // Waits for every lookup resolve started, in start order, including those that passed their
    // deadline.
    while (!lookups_.isEmpty())
        co_await lookups_.takeFirst();
}

QCoro::Task<std::optional<QList<routeplan::TableRoute>>>
RouteApplier::readRouteTable(QString family, QSet<QString> othersTables,
                             QSet<QString> othersDevices, Tables* tables, bool* rulesRead) {
    // Every table a rule looks up: a route of ours can take traffic from a
    // route there as much as from one in main.  By number: a table
    // rt_tables names is the same table.
    const QStringList ruleArgs{family, QString::fromLatin1("-j"), QString::fromLatin1("-N"),
                               QString::fromLatin1("rule"), QString::fromLatin1("show")};
    // -j asks for JSON and -N for numbers instead of table names, so tables compare as numeric
    // text such as "255".
    const ToolResult rules = co_await runTool(tools_.ip, ruleArgs, {}, 5000, true);
    const QStringList showArgs{family,
                               QString::fromLatin1("-j"),
                               QString::fromLatin1("-N"),
                               QString::fromLatin1("route"),
                               QString::fromLatin1("show"),
                               QString::fromLatin1("table"),
                               QString::fromLatin1("all")};
    const ToolResult show = co_await runTool(tools_.ip, showArgs, {}, 5000, true);
    // Whether the rules could be read is passed out even when the route read fails; apply uses the
    // IPv6 answer to decide whether IPv6 rules are added.
    if (rulesRead)
        *rulesRead = rules.ok();
    // Rule use is collected before any failure check, so id choice still sees the rules when the
    // routes cannot be read.
    if (rules.ok())
        routeplan::addRuleUse(rules.output, &tables->rules);
    if (!rules.ok() || !show.ok())
        co_return std::nullopt;
    QStringList looked = routeplan::parseRuleTables(rules.output);
    // No table looked up by any rule leaves nothing to check, which counts as unreadable.
    if (looked.isEmpty())
        co_return std::nullopt;
    // Only their owners' traffic looks up other owners' tunnels, and our
    // own table holds only routes on our interface.
    for (const QString& table : othersTables)
        looked.removeAll(table);
    if (ids_)
        looked.removeAll(QString::number(ids_->table));
    const auto protocol =
        family == k6 ? QAbstractSocket::IPv6Protocol : QAbstractSocket::IPv4Protocol;
    const int hostLength = protocol == QAbstractSocket::IPv6Protocol ? 128 : 32;
    const QList<routeplan::TableRoute> all = routeplan::parseRouteJson(show.output, protocol);
    tables->routeTables += routeplan::tablesOf(all);
    for (const routeplan::TableRoute& route : all) {
        // Host routes in other owners' tables are collected for the planner's checks against other
        // tunnels.
        if (othersTables.contains(route.table) && route.prefixLength == hostLength)
            tables->others.routes.append(route.network);
    }
    QList<routeplan::TableRoute> routes = routeplan::routesInTables(all, looked);
    for (routeplan::TableRoute& route : routes) {
        route.othersTunnel = othersDevices.contains(route.dev);
        // Table 255 is the local table; a host route there on another owner's device is one of
        // that tunnel's addresses.
        if (route.othersTunnel && route.table == QLatin1String("255") &&
            route.prefixLength == hostLength)
            tables->others.addresses.append(route.network);
    }
    co_return routes;
}

QCoro::Task<RouteApplier::Tables> RouteApplier::readTables() {
    Tables tables;
    QSet<QString> othersTables;
    QSet<QString> othersDevices;
    // Without slots no other tunnel is known and no ids are held.
    if (slots_) {
        // A dead tunnel's ids stay taken while its record is there: its
        // removal would otherwise hit whoever holds them next.
        for (const QByteArray& text : slots_->allRecords()) {
            // All records, live and dead, keep their ids held; only live records of other owners
            // mark tables and devices as theirs.
            if (const auto record = parseRecord(text))
                tables.held.append(record->ids);
        }
        for (const QByteArray& text : slots_->liveRecords()) {
            const auto record = parseRecord(text);
            if (record && record->owner != owner_) {
                othersTables.insert(QString::number(record->ids.table));
                othersDevices.insert(record->interfaceName);
            }
        }
    }
    // Only the IPv6 read reports whether its rules could be read, kept in v6Rules for addRules.
    tables.v4 = co_await readRouteTable(k4, othersTables, othersDevices, &tables, nullptr);
    tables.v6 = co_await readRouteTable(k6, othersTables, othersDevices, &tables, &tables.v6Rules);
    // Endpoints of other owners' tunnels feed the planner's checks; a device wg cannot show adds
    // none.
    for (const QString& device : othersDevices) {
        const QStringList showArgs{QString::fromLatin1("show"), device,
                                   QString::fromLatin1("endpoints")};
        const ToolResult shown = co_await runTool(tools_.wg, showArgs, {}, 5000, true);
        if (shown.ok())
            tables.others.endpoints += parseWgEndpoints(shown.output);
    }
    co_return tables;
}

QString RouteApplier::plan(const WgConfig& config, const Tables& tables, const Endpoints& endpoints,
                           QStringList* addresses, QStringList* routes) const {
    // Notes from resolution come first; all refusals are joined with "; ", so an empty result
    // means the plan was accepted.
    QStringList notes = endpoints.notes;
    QList<QHostAddress> endpointAddresses;
    for (const auto& [endpoint, found] : endpoints.peers) {
        QString why;
        for (const QHostAddress& address : found) {
            endpointAddresses.append(address);
            // Only the first refusal per endpoint is noted, but every address still goes to the
            // planners.
            if (why.isEmpty())
                why = routeplan::endpointRefusal(address, tables.others);
        }
        if (!why.isEmpty())
            notes.append(QString::fromLatin1("endpoint ") + endpoint +
                         QString::fromLatin1(" refused: ") + why);
    }
    QList<routeplan::TableRoute> table = tables.v4.value_or(QList<routeplan::TableRoute>());
    table += tables.v6.value_or(QList<routeplan::TableRoute>());
    // An address or prefix is planned only when its family's table was read; a colon selects IPv6.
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
        routeplan::planAddresses(checkedAddresses, endpointAddresses, table, name_, tables.others);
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
        routeplan::planRoutes(prefixes, endpointAddresses, table, name_, routes_);
    notes += routePlan.notes;
    // Both outputs are optional: refusals passes null and only wants the notes.
    if (addresses)
        *addresses = addressPlan.routes;
    if (routes)
        *routes = routePlan.routes;
    return notes.join(QString::fromLatin1("; "));
}

QCoro::Task<QString> RouteApplier::refusals(WgConfig config, Endpoints endpoints) {
    // Under the lock, as its look at the other tunnels' slots must not meet a start
    // taking one.
    if (const QString why = co_await lock(); !why.isEmpty())
        co_return why;
    const Tables tables = co_await readTables();
    const QString why = plan(config, tables, endpoints, nullptr, nullptr);
    // Nothing is changed here; the lock is released before the notes are returned.
    unlock();
    co_return why;
}

QCoro::Task<QString> RouteApplier::lock() {
    if (!slots_)
        co_return QString();
    // Tries every 20 ms; a reason from tryLockPlanning ends the wait at once, while a busy lock is
    // retried until kLockWaitMs, about 1500 tries for 30000 ms.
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

QCoro::Task<QString> RouteApplier::apply(WgConfig config, Endpoints endpoints) {
    // An empty string from lock means it is held; anything else is the refusal, returned without
    // unlocking.
    if (const QString why = co_await lock(); !why.isEmpty())
        co_return why;
    // Leftovers of ended tunnels go first, so their ids and rules are gone before the tables are
    // read.
    co_await removeDead();
    const Tables tables = co_await readTables();
    QStringList addresses;
    QStringList routes;
    QString why = plan(config, tables, endpoints, &addresses, &routes);
    if (!why.isEmpty())
        why = QString::fromLatin1("configuration refused: ") + why;
    // Ids are picked only on the first accepted plan; later applies reuse them and only change
    // addresses and routes.
    if (why.isEmpty() && !ids_) {
        // Free ids are picked against every rule, route table and held record, and the record
        // naming them is written before any is used, so removeDead has something to act on if this
        // process dies.
        ids_ = routeplan::pickOwnerIds(tables.rules, tables.routeTables, tables.held);
        if (!ids_) {
            why = QString::fromLatin1("no routing table or rule priority is free for the tunnel");
        } else if (slots_ &&
                   !slots_->writeRecord(recordText(Record{owner_, *ids_, name_, instance_}))) {
            // Without a record the ids are dropped again, so the next apply picks afresh.
            ids_.reset();
            why = QString::fromLatin1("the tunnel's record cannot be kept");
        } else {
            // The mark is the table number, as parseRecord requires of every record.
            const QStringList markArgs{QString::fromLatin1("set"), name_,
                                       QString::fromLatin1("fwmark"), QString::number(ids_->mark)};
            const ToolResult mark = co_await runTool(tools_.wg, markArgs, {}, 5000, true);
            if (!mark.ok())
                why = QString::fromLatin1("wireguard-go's packets could not be marked");
            else if (!co_await addRules(tables.v6Rules))
                why = QString::fromLatin1("the owner's routing rules could not be set");
        }
    }
    // Addresses and routes change only if nothing was refused.
    if (why.isEmpty())
        why = co_await setTo(addresses, routes);
    // Reached on every path once lock succeeded.
    unlock();
    co_return why;
}

QCoro::Task<bool> RouteApplier::addRules(bool v6) {
    QStringList families{k4};
    if (v6)
        families.append(k6);
    for (const QString& family : families) {
        for (const QStringList& rule : routeplan::ownerRules(*ids_, owner_)) {
            // Each added rule is remembered in its delete form, so removeRoutes undoes exactly
            // what was set; a failure stops here with earlier rules still remembered.
            if (!(co_await runTool(tools_.ip, ruleArgs(family, "add", rule))).ok())
                co_return false;
            rulesSet_.append(ruleArgs(family, "del", rule));
        }
    }
    co_return true;
}

QCoro::Task<bool> RouteApplier::setGuard(QStringList addresses) {
    // An empty ruleset means no guard could be built and counts as a failure.
    const QByteArray ruleset = routeplan::guardRuleset(*ids_, owner_, name_, addresses);
    if (ruleset.isEmpty())
        co_return false;
    const QStringList nftArgs{QString::fromLatin1("-f"), QString::fromLatin1("-")};
    // nft -f - reads the ruleset from stdin.
    const ToolResult set = co_await runTool(tools_.nft, nftArgs, ruleset);
    if (set.ok())
        guardSet_ = true;
    co_return set.ok();
}

QCoro::Task<QString> RouteApplier::change(QStringList addresses, QStringList routes) {
    // Loops over copies because the members change inside the loop; old addresses go first, then
    // new ones are added, then old routes go and new routes are added.
    for (const QString& address : QStringList(addresses_)) {
        if (addresses.contains(address))
            continue;
        // A failure returns at once, leaving addresses_ and routes_ naming exactly what is set,
        // which setTo's rollback relies on.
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
    // E.g. old {A} and new {B} are guarded as {A, B} during the change, and afterwards only what
    // addresses_ ends with.
    for (const QString& address : addresses) {
        if (!guarded.contains(address))
            guarded.append(address);
    }
    // A guard failure returns before anything changes.
    if (!co_await setGuard(guarded))
        co_return QString::fromLatin1("the guard of the tunnel's addresses could not be set");
    const QString why = co_await change(addresses, routes);
    if (!why.isEmpty()) {
        // The earlier sets are restored with change itself, and the result of that restore is not
        // checked.
        serviceLog(why);
        // Nothing half set: back to what was.
        co_await change(oldAddresses, oldRoutes);
    }
    // The guard is narrowed to what is set now, new or restored; a failure here does not alter the
    // result.
    co_await setGuard(addresses_);
    co_return why;
}

QStringList RouteApplier::routeArgs(const char* verb, const QString& route) const {
    // Routes always go into the tunnel's own table on its interface; ids_ must be set.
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

QCoro::Task<bool> RouteApplier::interfaceExists(QString name) {
    const QStringList showArgs{QString::fromLatin1("link"), QString::fromLatin1("show"),
                               QString::fromLatin1("dev"), name};
    co_return (co_await runTool(tools_.ip, showArgs, {}, 5000, true)).ok();
}

QCoro::Task<bool> RouteApplier::leftBy(routeplan::OwnerIds ids, uid_t owner, QString name) {
    const QStringList listArgs{QString::fromLatin1("list"), QString::fromLatin1("table"),
                               QString::fromLatin1("inet"), routeplan::guardTable(ids)};
    // A guard table that can still be listed means something remained.
    if ((co_await runTool(tools_.nft, listArgs, {}, 5000, true)).ok())
        co_return true;
    for (const QString& family : {k4, k6}) {
        const QStringList showArgs{family, QString::fromLatin1("-j"), QString::fromLatin1("rule"),
                                   QString::fromLatin1("show")};
        const ToolResult rules = co_await runTool(tools_.ip, showArgs, {}, 5000, true);
        // Its own rules only: another program's at the same priority is not
        // something of ours that stayed.
        const QJsonArray list = QJsonDocument::fromJson(rules.output).array();
        for (const QJsonValue& value : list) {
            const QJsonObject rule = value.toObject();
            const int priority = rule.value(QString::fromLatin1("priority")).toInt(-1);
            // Owner rules sit at the pair's priority and the one after, with a uid range of
            // exactly the owner.
            if ((priority == ids.priority || priority == ids.priority + 1) &&
                rule.value(QString::fromLatin1("uid_start")).toInteger(-1) == qint64(owner) &&
                rule.value(QString::fromLatin1("uid_end")).toInteger(-1) == qint64(owner))
                co_return true;
        }
    }
    if (co_await interfaceExists(name))
        co_return true;
    // Last, a control socket that removeStaleSocket leaves in place counts as left.
    co_return removeStaleSocket(WireGuardGoProcess::socketPath(name));
}

QCoro::Task<bool> RouteApplier::removeRoute(QString route) {
    // A route that cannot be deleted stays in routes_ and is logged, so the caller sees it remain.
    const ToolResult del = co_await runTool(tools_.ip, routeArgs("del", route));
    if (!del.ok()) {
        serviceLog(QString::fromLatin1("route not removed: ") + route);
        co_return false;
    }
    routes_.removeAll(route);
    co_return true;
}

QCoro::Task<> RouteApplier::removeRoutes() {
    // Nothing was set before ids were picked.
    if (!ids_)
        co_return;
    for (const QString& route : QStringList(routes_))
        co_await removeRoute(route);
    for (const QStringList& del : QList<QStringList>(rulesSet_)) {
        // Only rules actually deleted leave rulesSet_, so removeGuard can tell something stayed.
        if ((co_await runTool(tools_.ip, del, {}, 5000, true)).ok())
            rulesSet_.removeOne(del);
    }
    addresses_.clear(); // they go with the interface
}

QCoro::Task<> RouteApplier::removeGuard() {
    if (!ids_)
        co_return;
    // clean holds only if every route and rule went and the guard, when set, was deleted too.
    bool clean = routes_.isEmpty() && rulesSet_.isEmpty();
    if (guardSet_) {
        clean = (co_await runTool(tools_.nft, guardDeleteArgs(*ids_))).ok() && clean;
        guardSet_ = false;
    }
    // Kept when something stayed: the next start removes it.
    if (slots_ && clean)
        slots_->clearRecord();
    // Ids, routes and rules are forgotten either way; a kept record lets removeDead finish the
    // removal later.
    ids_.reset();
    routes_.clear();
    rulesSet_.clear();
}

QStringList RouteApplier::heldNames() {
    // Interface names of every recorded tunnel, dead or alive, skipping unreadable records.
    QStringList names;
    if (slots_) {
        for (const QByteArray& text : slots_->allRecords()) {
            if (const auto record = parseRecord(text))
                names.append(record->interfaceName);
        }
    }
    return names;
}

QCoro::Task<bool> RouteApplier::removeLeftovers(routeplan::OwnerIds ids, uid_t owner,
                                                QString name) {
    // Its wireguard-go was told to end with it, and its interface goes with
    // that; one that stays is deleted: the record keeps the name its own.
    for (int waited = 0; co_await interfaceExists(name); waited += 50) {
        // Polls every 50 ms; after kInterfaceGoneMs the link is deleted by name and the wait ends.
        if (waited >= kInterfaceGoneMs) {
            const QStringList delArgs{QString::fromLatin1("link"), QString::fromLatin1("del"),
                                      QString::fromLatin1("dev"), name};
            co_await runTool(tools_.ip, delArgs, {}, 5000, true);
            break;
        }
        co_await QCoro::sleepFor(50ms);
    }
    for (const QString& family : {k4, k6}) {
        for (const QStringList& rule : routeplan::ownerRules(ids, owner))
            co_await runTool(tools_.ip, ruleArgs(family, "del", rule), {}, 5000, true);
        // Its routes, if its interface still stands; none else.
        const QStringList flushArgs{family,
                                    QString::fromLatin1("route"),
                                    QString::fromLatin1("flush"),
                                    QString::fromLatin1("table"),
                                    QString::number(ids.table),
                                    QString::fromLatin1("dev"),
                                    name};
        // Only routes on that device in that table are flushed, so other owners' routes stay.
        co_await runTool(tools_.ip, flushArgs, {}, 5000, true);
    }
    // Each delete fails as well when its thing was gone already: what is
    // left is read instead.
    co_await runTool(tools_.nft, guardDeleteArgs(ids), {}, 5000, true);
    // Success is judged by leftBy reading back what remains, not by the delete results.
    co_return !co_await leftBy(ids, owner, name);
}

QCoro::Task<> RouteApplier::removeDead(QString instance) {
    if (!slots_)
        co_return;
    for (const UserSlots::DeadRecord& dead : slots_->deadRecords()) {
        const auto record = parseRecord(dead.record);
        // With an instance given, records of other instances are passed over untouched.
        if (record && !instance.isEmpty() && record->instance != instance) {
            slots_->pass(dead);
            continue;
        }
        // An unreadable record names nothing to remove and is released directly.
        if (record) {
            serviceLog(QString::fromLatin1("removing what the ended tunnel %1 left")
                           .arg(record->interfaceName));
            if (!co_await removeLeftovers(record->ids, record->owner, record->interfaceName)) {
                serviceLog(QString::fromLatin1("what the ended tunnel %1 left stays; kept for the "
                                               "next start")
                               .arg(record->interfaceName));
                // A kept record stays held, so its ids are not reused until a later cleanup
                // succeeds.
                slots_->keep(dead);
                continue;
            }
        }
        slots_->release(dead);
    }
}
