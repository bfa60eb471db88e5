#pragma once

#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "cloud/response/BaseResponse.h"
#include "cloud/ui/KvmInterceptor.h"
#include "core/util/UserNotice.h"
#include "tests/cloud/QtPrint.h"
#include "tools/cloud-sim/src/CloudSimulator.h"
#include "tools/cloud-sim/src/SimCrypto.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace cloudtest {

// Remembers every toast and loading call.
class RecordingNotice : public UserNotice {
public:
    void showSuccess(const QString& text) override { successes << text; }
    void showWarning(const QString& text) override { warnings << text; }
    void showError(const QString& text) override { errors << text; }
    void showLoading() override { ++loadingShown; }
    void closeLoading() override { ++loadingClosed; }
    void clear() {
        successes.clear();
        warnings.clear();
        errors.clear();
        loadingShown = loadingClosed = 0;
    }

    QStringList successes, warnings, errors;
    int loadingShown = 0;
    int loadingClosed = 0;
};

// Any operation's task, seen through the part of the result all share.
template <typename T> QCoro::Task<BaseResponseCore> asCore(QCoro::Task<BaseResponse<T>> task) {
    BaseResponse<T> result = co_await std::move(task);
    co_return static_cast<BaseResponseCore>(result);
}

// Waits for a task (tests only: a nested event loop).
template <typename T> T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// The simulator's test controls over HTTPS (plain JSON).
class SimControl {
public:
    explicit SimControl(QString baseUrl);
    QJsonObject post(const QString& path, const QJsonObject& body);
    QJsonObject get(const QString& path);
    QJsonObject del(const QString& path);
    // A fault for the next `count` requests of `path` ("*": all).
    void fault(const QJsonObject& rule) { post(QStringLiteral("/__sim/faults"), rule); }
    void clearFaults() { del(QStringLiteral("/__sim/faults")); }

private:
    QJsonObject send(const QByteArray& method, const QString& path, const QByteArray& body);
    QString baseUrl_;
    QNetworkAccessManager nam_;
};

// Each case: an in-process simulator on a free port that the client points
// at, a recording notice, recording hooks, device facts from scratch files.
class CloudTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs in through the facade and caches the token; empty on failure.
    QString signIn(const QString& name = QStringLiteral("demo"),
                   const QString& password = QStringLiteral("Demo1234!"));
    // The simulator's request log, entries of one path (all when empty).
    QJsonArray requests(const QString& path = QString()) const;
    QJsonObject lastRequest(const QString& path) const;
    // The cloud client sends there, with the network up.
    static void sendTo(const QString& baseUrl);
    // Opens an RSA field with the simulator's private key.
    QString decrypt(const QString& base64) const;
    static QString logFileText();

    cloudsim::CloudSimulator sim;
    std::unique_ptr<SimControl> control;
    RecordingNotice notice;
    std::optional<cloudsim::RsaPrivateKey> key;
    int logOutCalls = 0;
    int closeConsoleCalls = 0;
    QStringList popUntilRoutes;
    Tessaro& api = ServiceHost::get<Tessaro>();
};

} // namespace cloudtest
