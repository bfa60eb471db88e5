#pragma once

#include "remote/WebViewManager.h"
#include "remote/WebViewWindow.h"
#include "tests/state_cloud/StateCloudTestEnv.h"
#include "tests/support/ServiceSocket.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QUdpSocket>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

namespace remotetest {

inline const QString kConnect = QStringLiteral("/sdwan/m-kvm/network/connect");
inline const QString kReconnect = QStringLiteral("/sdwan/m-kvm/network/reconnect");
inline const QString kDisconnect = QStringLiteral("/sdwan/m-kvm/network/disconnect");
inline const QString kDeviceToken = QStringLiteral("dev-token-123");

// What the stand-in peer-to-peer worker does.
struct WorkerScript {
    // A watching worker reports the first handshake.
    std::atomic<bool> handshake{true};
    // A control-channel worker reports the direct path up.
    std::atomic<bool> directPath{true};
    std::atomic<int> watching{0};
    std::atomic<int> controlChannel{0};
};
WorkerScript& worker();

// The simulator and state holders, a signed-in account with device 20001 at
// 127.0.0.1 inside the tunnel, a fake tunnel service, a stand-in worker, the
// bye notice heard on a loopback port, and fast timings.
class RemoteTest : public statetest::StateCloudTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // This case's manager, made with its timings on first use.
    WebViewManager& wm();
    // This case's timings changed as given (before the case uses its manager).
    void useTimings(const std::function<void(WebViewTimings&)>& change);
    static DeviceInfoM device(const QString& mac = QStringLiteral("0200a1000001"));

    // Runs the connect sequence without waiting; `sequenceDone` tells when it ended.
    void startRemoteControl(const DeviceInfoM& device);
    // A console window with the page bridge, without a connection.
    WebViewWindow* openConsoleOnly();

public:
    // Evaluates a script in the window's page and gives its result (waits).
    static QVariant evalInPage(WebViewWindow* window, const QString& script, int timeoutMs = 10000);
    static QString pageText(WebViewWindow* window, const QString& expression) {
        return evalInPage(window, expression).toString();
    }
    // Closes the window as the user does, once it is on the screen.
    static void closeAsUser(WebViewWindow* window);
    // Posts a message from the page through its bridge.
    static void postFromPage(WebViewWindow* window, const QString& messageJs);

protected:
    static QStringList logLines();
    static bool logContains(const QString& text);
    int byeDatagrams() const { return byes_; }

    bool sequenceDone = false;
    // In the web-view runtime check's place, and in the save dialog's, when set.
    std::function<QCoro::Task<bool>()> availability;
    std::function<QCoro::Task<std::optional<QString>>(QString)> saveTarget;

private:
    std::unique_ptr<testsupport::ServiceSocket> tunnelService_;
    WebViewTimings timings_;
    WebViewManager* manager_ = nullptr;
    std::unique_ptr<QUdpSocket> byeSocket_;
    int byes_ = 0;
};

} // namespace remotetest
