#pragma once

#include "base/ServiceHost.h"
#include "models/DeviceInfoM.h"
#include "remote/ConnectSequence.h"
#include "remote/ConsolePageBridge.h"
#include "remote/ConsoleSession.h"
#include "remote/ConsoleTeardown.h"
#include "remote/DeviceDownload.h"
#include "remote/WebViewManagerOptions.h"
#include "remote/WebViewWindow.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// Owns the console window of a device and the remote connection behind it,
// made of its parts: the connect sequence (ConnectSequence.h), the teardown
// (ConsoleTeardown.h) and the page bridge with downloads and the terminal
// window (ConsolePageBridge.h).  One for the run, a service of the host made with
// the program's options (a test makes its own with its options).
class WebViewManager : public QObject {
    Q_OBJECT
public:
    using Options = WebViewManagerOptions;

    explicit WebViewManager(Options options = {});
    ~WebViewManager() override;

    static WebViewManager& instance() { return ServiceHost::get<WebViewManager>(); }

    // The device card's Remote Control.
    QCoro::Task<> connectWireGuardAndRemoteControl(DeviceInfoM device) {
        return connect_.connectWireGuardAndRemoteControl(std::move(device));
    }
    // Closes the console and takes the connection down; nothing without a console.
    QCoro::Task<> cleanup(bool withBye) { return teardown_.cleanup(withBye); }
    void stopReconnecting() { session_.stopReconnect = true; }
    // The program's end: every connect sequence and pause of the console
    // ends, within limitMs; true when none is left.
    QCoro::Task<bool> endPendingWork(int limitMs);

    ConnectSequence& connectSequence() { return connect_; }
    ConsoleTeardown& teardown() { return teardown_; }
    ConsolePageBridge& pageBridge() { return bridge_; }

    // The open console window (none when no console is open).
    WebViewWindow* webview() const { return session_.webview; }
    // The device's address in the tunnel, once a connection succeeded.
    const std::optional<QString>& channelIp() const { return bridge_.channelIp(); }
    // The client of the running download, if any.
    DownloadClient* downloadClient() const { return bridge_.downloadClient(); }
    bool stopReconnect() const { return session_.stopReconnect; }
    // The last direct-path status the peer-to-peer worker reported.
    bool lastP2pStatus() const { return session_.lastP2pStatus; }
    const WebViewTimings& timings() const { return options_.timings; }

private:
    Options options_;
    ConsoleSession session_;
    ConsoleTeardown teardown_;
    ConsolePageBridge bridge_;
    ConnectSequence connect_;
};
