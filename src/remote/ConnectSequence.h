#pragma once

#include "core/event/KvmEvent.h"
#include "models/DeviceInfoM.h"
#include "models/NetConfigM.h"
#include "remote/ConsoleSession.h"
#include "remote/WebViewManagerOptions.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

class ConsolePageBridge;
class ConsoleTeardown;

// The connect sequence of a Remote Control: the console window on its
// connecting page, the cloud's network, the tunnel, the wait for the first
// handshake with its retries, and the console page at the end.
class ConnectSequence : public QObject {
    Q_OBJECT
public:
    static inline const QString kLoadingStatus = QStringLiteral("loading");

    ConnectSequence(ConsoleSession& session, ConsoleTeardown& teardown, ConsolePageBridge& bridge,
                    const WebViewManagerOptions& options);

    // The device card's Remote Control.
    QCoro::Task<> connectWireGuardAndRemoteControl(DeviceInfoM device);
    // One attempt: true when the first handshake was reported in time.
    QCoro::Task<bool> tryConnect(DeviceInfoM device, bool isReconnect = false);
    // Opens the console window with its page bridge.
    QCoro::Task<> gotoDesktopWebView();
    // The sequence's observers go (a replaced manager hears no more events).
    void dropSubscriptions();

private:
    QCoro::Task<> _setupSuccessfulConnection(DeviceInfoM device, NetConfigM config);
    QCoro::Task<> _reloadWebview(QString url);

    ConsoleSession& session_;
    ConsoleTeardown& teardown_;
    ConsolePageBridge& bridge_;
    const WebViewManagerOptions& options_;
    EventSubscription vpnConnectivitySubscription_;
    EventSubscription p2pStatusSubscription_;
    EventSubscription networkConfigSubscription_;
};
