#pragma once

#include "tunnel-service/RoutePlanner.h"
#include "tunnel-service/WgConfig.h"

#include <QCoro/QCoroTask>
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
    // Without `userSlots`, no lock and no record are kept (one service alone).
    RouteApplier(RoutingTools tools, uid_t owner, UserSlots* userSlots);

    void setInterface(const QString& name) { name_ = name; }
    // The mark of wireguard-go's packets, 0 before the first apply.
    quint32 mark() const { return ids_ ? ids_->mark : 0; }

    // Why the configuration cannot be set as the tables stand, or empty.
    QCoro::Task<QString> refusals(WgConfig config);
    // Plans `config` again under the lock and sets addresses, rules, guard
    // and routes so.  On a refusal or a failure, what it had is set back and
    // the reason returned.
    QCoro::Task<QString> apply(WgConfig config);
    // Routes and rules, while the interface still holds them.
    QCoro::Task<> removeRoutes();
    // The guard and the record, once the interface is gone.
    QCoro::Task<> removeGuard();

    // The lock the routes are planned under, across the service's processes;
    // empty when held.  What else two starts must not do at once (choosing
    // an interface name) is done under it too.
    QCoro::Task<QString> lock();
    void unlock();

private:
    struct Tables {
        std::optional<QList<routeplan::TableRoute>> v4, v6;
        routeplan::RuleUse rules;
        QSet<QString> routeTables;
        bool v6Rules = false;
        QList<routeplan::OwnerIds> held; // every other live tunnel's ids
    };
    QCoro::Task<Tables> readTables();
    // One family's routes in the tables its rules look up, but those of
    // other owners' tunnels; nothing when ip fails.
    QCoro::Task<std::optional<QList<routeplan::TableRoute>>>
    readRouteTable(QString family, QSet<QString> othersTables, QSet<QString> othersDevices,
                   routeplan::RuleUse* use, QSet<QString>* routeTables, bool* rulesRead);
    QCoro::Task<QList<QHostAddress>> peerEndpoints(WgConfig config, QStringList* unresolved);
    // The planner's refusals, and the plan.
    QCoro::Task<QString> plan(const WgConfig& config, const Tables& tables, QStringList* addresses,
                              QStringList* routes);
    QCoro::Task<QString> setTo(QStringList addresses, QStringList routes);
    // Toward `addresses` and `routes`, step by step; the first failure.
    QCoro::Task<QString> change(QStringList addresses, QStringList routes);
    QCoro::Task<bool> removeRoute(QString route);
    QCoro::Task<bool> setGuard(QStringList addresses);
    QCoro::Task<bool> addRules(bool v6);
    QCoro::Task<> removeDead();
    // Whether a tunnel's rules or guard are still there.
    QCoro::Task<bool> leftBy(routeplan::OwnerIds ids);
    QStringList routeArgs(const char* verb, const QString& route) const;
    QStringList addressArgs(const char* verb, const QString& address) const;

    RoutingTools tools_;
    uid_t owner_;
    UserSlots* slots_;
    QString name_;
    std::optional<routeplan::OwnerIds> ids_;
    QList<QStringList> rulesSet_; // the `ip` lists that delete the rules set
    bool guardSet_ = false;
    // What is set, to be changed and removed exactly.
    QStringList addresses_;
    QStringList routes_;
};
