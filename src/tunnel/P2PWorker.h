#pragma once

#include "models/Connection.h"
#include "models/NetConfig.h"
#include "tunnel/P2PWorkerPort.h"
#include "tunnel/p2p/P2PChannelOptions.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

// What a peer-to-peer worker is started with.  The worker gets copies: its
// changes to the configuration never reach the main side.
struct P2PWorkerArgs {
    std::optional<NetConfig> netConfig;
    Connection connection;
    bool autoConnect = false;
    P2PChannelOptions channel;
};

// The object a peer-to-peer worker thread runs.  It talks to the main side
// only through message(): first its inbound port, then maps with "tag" and
// "data" (and "id"), or a two-element list [error, stack] for an error that
// escaped it.
class P2PWorker : public QObject {
    Q_OBJECT
public:
    explicit P2PWorker(P2PWorkerArgs args, QObject* parent = nullptr);
    ~P2PWorker() override;

    const P2PWorkerArgs& args() const { return args_; }

public slots:
    // Runs on the worker's thread once it has started: announces the port,
    // then runs().
    void start();

signals:
    void message(const QVariant& message);

protected:
    // The worker's own work; an error it cannot handle goes out as
    // sendError().
    virtual void run() = 0;
    // A message the tunnel service sent, as {"json", "type"}.
    virtual void onPortMessage(const QVariantMap& message) = 0;

    void sendTag(const QString& tag, const QVariant& data);
    void sendTag(const QString& tag, const QVariant& data, qint64 id);
    void sendError(const QString& error, const QString& stack);

private:
    P2PWorkerArgs args_;
    P2PWorkerPortPtr port_;
};
