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

// The interface's addresses and routes, as the planner decides them from the
// computer's routes: addresses as host addresses without a prefix route,
// routes added (never replaced) and exactly those removed again.
class RouteApplier {
public:
    explicit RouteApplier(QString ip) : ip_(std::move(ip)) {}

    void setInterface(const QString& name) { name_ = name; }

    // The planner's refusals of the configuration's addresses, or empty.
    QCoro::Task<QString> refusedAddresses(WgConfig config);
    QCoro::Task<bool> applyAddresses(QStringList before, QStringList after);
    QCoro::Task<> applyRoutes(WgConfig config);
    // Exactly the routes it added, while the interface still holds them.
    QCoro::Task<> removeRoutes();

private:
    // One family's ("-4" or "-6") routes in the tables its rules look up, or
    // nothing when ip fails.
    QCoro::Task<std::optional<QList<routeplan::TableRoute>>> readRouteTable(QString family);
    QCoro::Task<> removeRoute(QString route);
    static QList<QHostAddress> peerEndpoints(const WgConfig& config);
    // A route note, once per run.
    void warnOnce(const QString& note);

    QString ip_;
    QString name_;
    // Routes this service added, to be removed exactly.
    QStringList routes_;
    QSet<QString> notes_;
};
