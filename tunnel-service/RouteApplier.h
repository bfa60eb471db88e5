#pragma once

#include "tunnel-service/RoutePlanner.h"
#include "tunnel-service/WgConfig.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>

class UserSlots;

// The tools the routing runs, by absolute path.
struct RoutingTools {
    QString ip;
    QString wg;
    QString nft;
};

// The interface's addresses and routes, as the planner decides them, for the
// tunnel's owner alone: the routes in a table of the tunnel's own that only
// the owner's unmarked traffic looks up (after the main table's specific
// routes), wireguard-go's packets marked, and a guard (nftables) that keeps
// every other account from the tunnel's addresses and its interface.  All
// of it is set under one lock across the service's processes, recorded in
// the tunnel's slot file, and removed again with the tunnel; what a killed
// tunnel left is removed by the next start.
class RouteApplier {
public:
    // All names of one start or push are looked up at once, within this, and
    // before the lock: no start waits on another's look-ups.
    static constexpr int kResolveMs = 5000;
    // A dead tunnel's wireguard-go ends with it, its interface a moment
    // later; one that stays longer is deleted.
    static constexpr int kInterfaceGoneMs = 3000;

    // Every peer's endpoint with the addresses it stands for, and why one
    // cannot be checked.
    struct Endpoints {
        QList<std::pair<QString, QList<QHostAddress>>> peers;
        QStringList notes;
    };

    // Without `userSlots`, no lock and no record are kept (one service alone).
    // `instance` names this run in its record, for the cleanup that follows
    // its end (systemd's invocation id; empty: none).
    RouteApplier(RoutingTools tools, uid_t owner, UserSlots* userSlots, QString instance = {});

    void setInterface(const QString& name) { name_ = name; }
    // The mark of wireguard-go's packets, 0 before the first apply.
    quint32 mark() const { return ids_ ? ids_->mark : 0; }

    QCoro::Task<Endpoints> resolve(WgConfig config);
    // Once every look-up begun has answered, those that came too late too:
    // Qt 6.4 leaks what an aborted one holds, so none is aborted and the
    // service ends after them.
    QCoro::Task<> lookupsAnswered();
    // Why the configuration cannot be set as the tables stand, or empty.
    QCoro::Task<QString> refusals(WgConfig config, Endpoints endpoints);
    // Plans `config` again under the lock and sets addresses, rules, guard
    // and routes so.  On a refusal or a failure, what it had is set back and
    // the reason returned.
    QCoro::Task<QString> apply(WgConfig config, Endpoints endpoints);
    // Routes and rules, while the interface still holds them.
    QCoro::Task<> removeRoutes();
    // The guard and the record, once the interface is gone.
    QCoro::Task<> removeGuard();

    // Under the lock: what ended tunnels left is removed, by their records
    // alone (only `instance`'s, when given); a record with something left
    // is kept, and so is all it names.
    QCoro::Task<> removeDead(QString instance = {});
    // Under the lock: the interface names that records hold.
    QStringList heldNames();
    QCoro::Task<bool> interfaceExists(QString name);

    // The lock the routes are planned under, across the service's processes;
    // empty when held.  What else two starts must not do at once (choosing
    // an interface name) is done under it too.
    QCoro::Task<QString> lock();
    void unlock();

    // The form of an instance name: systemd's invocation id.
    static bool isInstance(const QString& text);

private:
    struct Tables {
        std::optional<QList<routeplan::TableRoute>> v4, v6;
        routeplan::RuleUse rules;
        QSet<QString> routeTables;
        bool v6Rules = false;
        QList<routeplan::OwnerIds> held; // every record's ids, live or not
        routeplan::OthersHosts others;   // other owners' live tunnels
    };
    QCoro::Task<Tables> readTables();
    // One family's routes in the tables its rules look up, but those of
    // other owners' tunnels; nothing when ip fails.
    QCoro::Task<std::optional<QList<routeplan::TableRoute>>>
    readRouteTable(QString family, QSet<QString> othersTables, QSet<QString> othersDevices,
                   Tables* tables, bool* rulesRead);
    // The planner's refusals, and the plan.
    QString plan(const WgConfig& config, const Tables& tables, const Endpoints& endpoints,
                 QStringList* addresses, QStringList* routes) const;
    QCoro::Task<QString> setTo(QStringList addresses, QStringList routes);
    // Toward `addresses` and `routes`, step by step; the first failure.
    QCoro::Task<QString> change(QStringList addresses, QStringList routes);
    QCoro::Task<bool> removeRoute(QString route);
    QCoro::Task<bool> setGuard(QStringList addresses);
    QCoro::Task<bool> addRules(bool v6);
    // What one dead tunnel left, removed; whether nothing is left.
    QCoro::Task<bool> removeLeftovers(routeplan::OwnerIds ids, uid_t owner, QString name);
    // Whether a dead tunnel's rules, guard, interface or control socket are
    // still there.
    QCoro::Task<bool> leftBy(routeplan::OwnerIds ids, uid_t owner, QString name);
    QStringList routeArgs(const char* verb, const QString& route) const;
    QStringList addressArgs(const char* verb, const QString& address) const;

    RoutingTools tools_;
    uid_t owner_;
    UserSlots* slots_;
    QString instance_;
    QList<QFuture<void>> lookups_;
    QString name_;
    std::optional<routeplan::OwnerIds> ids_;
    QList<QStringList> rulesSet_; // the `ip` lists that delete the rules set
    bool guardSet_ = false;
    // What is set, to be changed and removed exactly.
    QStringList addresses_;
    QStringList routes_;
};
