#pragma once

#include "state/CloudProvider.h"
#include "state/NetworkProvider.h"
#include "tests/cloud/CloudTestEnv.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace statetest {

// The cloud routes the holders call.
inline const QString kList = QStringLiteral("/sdwan/m-kvm/list");
inline const QString kNodes = QStringLiteral("/sdwan/m-kvm/serverNode");
inline const QString kConnect = QStringLiteral("/sdwan/m-kvm/network/connect");
inline const QString kReconnect = QStringLiteral("/sdwan/m-kvm/network/reconnect");
inline const QString kDisconnect = QStringLiteral("/sdwan/m-kvm/network/disconnect");
inline const QString kLogout = QStringLiteral("/cloud-api/cloud/user/logout");

// The cloud simulator fixture plus the registered holders with their hooks installed; the
// window and page hooks record what they are asked, the console hook is left to each case.
class StateCloudTest : public cloudtest::CloudTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs in through the facade, then through CloudProvider::logIn.
    QString signInAndLogIn(const QString& name = QStringLiteral("demo"),
                           const QString& password = QStringLiteral("Demo1234!"),
                           bool rememberPassword = true);

    // The request bodies of one path, as sent.
    QStringList bodies(const QString& path) const;
    int count(const QString& path) const { return requests(path).size(); }
    // The client's own request log: requests it sent, and those that ended in a reply or a
    // failure; of one path, or of every path when empty.
    static int sent(const QString& path = QString());
    static int ended(const QString& path = QString());
    static bool dataFileExists(const QString& name);
    static QString dataFileText(const QString& name);

    CloudProvider& cloud() { return CloudProvider::provider(); }
    NetworkProvider& net() { return NetworkProvider::provider(); }

    // "route:true", "opacity:0", "switch:false", ... in the order asked.
    QStringList windowEvents;
    // The exit path's local sign-out as the holders give it (stateHolderHooks).
    std::function<QCoro::Task<std::optional<QString>>()> signOutLocally;
    int logOutHookCalls = 0;
    // The network holder's, short.
    NetworkProviderTimings networkTimings;
};

} // namespace statetest
