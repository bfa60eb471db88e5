#pragma once

#include "models/DeviceInfoM.h"
#include "remote/ConsoleSession.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// Takes a console connection down: the windows close, the tunnel stops (with
// or without the bye notice) and the network the cloud handed out is given
// back, once, also when it is handed out while the teardown runs.
class ConsoleTeardown : public QObject {
    Q_OBJECT
public:
    explicit ConsoleTeardown(ConsoleSession& session);

    // Closes the console and takes the connection down; nothing without a console.
    QCoro::Task<> cleanup(bool withBye);
    // A teardown is under way (it may outlive the window it closed).
    bool isCleaningUp() const { return cleaningUp_; }
    // Teardowns asked for by the account side so far (sign-out, quit, a
    // rejected token, an unbound device).
    quint64 accountEnds() const { return accountEnds_; }

    // A connect or reconnect request of an attempt: a teardown waits for it,
    // so the network it hands out is released too.
    void networkRequestStarted() { ++networkRequests_; }
    void networkRequestEnded();
    // What the cloud handed out to this console, released by the teardown.
    void holdNetwork(const DeviceInfoM& device, const std::optional<QString>& networkId);
    // A new console begins: what a connection without a window was handed is
    // not this console's.
    void forgetNetworkOfNoConsole();

signals:
    void cleanupFinished();
    // A connect or reconnect request of an attempt has completed.
    void networkRequestSettled();

private:
    // Tells the cloud the held network is no longer used (without one, the
    // notice names no network).
    QCoro::Task<> releaseNetwork();

    ConsoleSession& session_;
    bool cleaningUp_ = false;
    quint64 accountEnds_ = 0;
    int networkRequests_ = 0;
    // The network the cloud handed out to this console, until the teardown
    // gives it back (once).
    struct HeldNetwork {
        DeviceInfoM device;
        std::optional<QString> networkId;
    };
    std::optional<HeldNetwork> heldNetwork_;
};
