// Transport failures: an untrusted certificate, the three time-outs, a
// closed port, the checks before sending; and overlapping calls.
#include "cloud/http/BaseDio.h"
#include "cloud/http/KvmDio.h"
#include "cloud/http/NetworkAccess.h"
#include "l10n/S.h"
#include "tests/cloud/CloudTestEnv.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

using namespace cloudtest;

namespace {

// Forwards TCP to the simulator until `limit` bytes went from the client to
// the server, then reads the client no more.
class StallingProxy : public QObject {
public:
    // Each connection gets its own upstream socket to the given local port, but forwarded_ is
    // shared, so the limit counts bytes from every client together.
    StallingProxy(quint16 upstreamPort, qint64 limit) : upstreamPort_(upstreamPort), limit_(limit) {
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* client = server.nextPendingConnection();
            client->setParent(this);
            // A capped read buffer stops Qt from draining the client once the proxy stops reading,
            // so the kernel buffers fill and the client's writes stall.
            client->setReadBufferSize(64 * 1024);
            auto* upstream = new QTcpSocket(this);
            auto pump = [this, client, upstream] {
                // Waits for the upstream connection, whose connected signal then pumps bytes that
                // came earlier; past the limit the client is never read again.
                if (upstream->state() != QAbstractSocket::ConnectedState || forwarded_ >= limit_)
                    return;
                // Reads only the remaining allowance: with a limit of 16384 and 10000 forwarded,
                // at most 6384 bytes.
                const QByteArray data = client->read(limit_ - forwarded_);
                forwarded_ += data.size();
                upstream->write(data);
            };
            QObject::connect(client, &QTcpSocket::readyRead, this, pump);
            QObject::connect(upstream, &QTcpSocket::connected, this, pump);
            // Data from the server is passed on without limit, so the TLS handshake and replies
            // get through.
            QObject::connect(upstream, &QTcpSocket::readyRead, this,
                             [client, upstream] { client->write(upstream->readAll()); });
            upstream->connectToHost(QHostAddress::LocalHost, upstreamPort_);
        });
    }

    QTcpServer server;

private:
    quint16 upstreamPort_;
    qint64 limit_;
    qint64 forwarded_ = 0;
};

// Past a call's three default time-outs together: a call ends on its own
// before a wait for it gives up, however slow the machine.
constexpr int kCallEndsMs = 4 * HttpTimeouts::kDefaultMs;

class TransportTest : public CloudTest {
protected:
    // Runs a call and counts its completions.
    template <typename R> R runCounted(QCoro::Task<R> task, int* completions) {
        // out lives on this frame and the continuation writes it by reference, hence the guard
        // that ends running calls before the return.
        std::optional<R> out;
        auto done = std::move(task).then([&out, completions](R r) {
            ++*completions;
            out = std::move(r);
        });
        // A call still running when the wait gives up ends here, while `out` is there.
        const auto endCalls = qScopeGuard([] { NetworkAccess::cancelCurrentThreadRequests(); });
        EXPECT_TRUE(testsupport::waitUntil([&] { return out.has_value(); }, kCallEndsMs));
        // The second wait lasts until no reply objects remain, so a late extra completion is
        // counted before the caller checks it.
        EXPECT_TRUE(testsupport::waitUntil(repliesGone));
        // A default R when the call never finished; the failed wait above already reports that.
        return out.value_or(R{});
    }
    // A call resumes on its reply alone: once the thread's manager holds none, no second
    // completion can come.
    static bool repliesGone() {
        return NetworkAccess::forCurrentThread()->findChildren<QNetworkReply*>().isEmpty();
    }
};

} // namespace

TEST_F(TransportTest, UntrustedCertificateIsRefusedBeforeAnyRequest) {
    // A second simulator, on any free port, serving an untrusted certificate; its empty request
    // log at the end shows nothing reached it as a request.
    cloudsim::CloudSimulator untrusted;
    cloudsim::SimOptions options;
    options.port = 0;
    options.echo = false;
    options.certFile = QStringLiteral(TESSARO_DEV_PKI_DIR "/untrusted.pem");
    options.keyFile = QStringLiteral(TESSARO_DEV_PKI_DIR "/untrusted.key");
    ASSERT_TRUE(untrusted.start(options).ok);
    sendTo(untrusted.baseUrl());

    int completions = 0;
    const auto r = runCounted(api.getServerNode(), &completions);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, TransportFailure::Kind::other);
    EXPECT_EQ(r.msg, S::current().error_other());
    EXPECT_FALSE(r.response.has_value());
    EXPECT_TRUE(untrusted.requestLog().isEmpty());
}

TEST_F(TransportTest, ConnectTimeoutWhenTheServerNeverAnswersTheHandshake) {
    // A plain TCP listener that accepts but never speaks TLS, so the handshake never completes.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection,
                     [&] { held << silent.nextPendingConnection(); });
    sendTo(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()));
    KvmDio dio;
    // Only the first time-out is short, 300 ms, and it must fire well within the 5 s bound checked
    // below.
    dio.setTimeouts(HttpTimeouts{300, 30000, 30000});

    QElapsedTimer clock;
    clock.start();
    int completions = 0;
    const auto r = runCounted(dio.get(QStringLiteral("/sdwan/m-kvm/serverNode")), &completions);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, TransportFailure::Kind::connectTimeout);
    EXPECT_EQ(r.msg, S::current().error_connectTimeout());
    EXPECT_LT(clock.elapsed(), 5000);
    // A held socket shows the TCP connection was made, so the time-out covered the handshake, not
    // a refused connect.
    EXPECT_FALSE(held.isEmpty());
}

TEST_F(TransportTest, SendTimeoutWhenTheServerStopsReading) {
    // The TLS handshake and the start of the request reach the simulator,
    // then the proxy stops reading: the client's writes stall.
    StallingProxy proxy(sim.port(), 16 * 1024);
    ASSERT_TRUE(proxy.server.listen(QHostAddress::LocalHost));
    sendTo(QStringLiteral("https://localhost:%1").arg(proxy.server.serverPort()));
    KvmDio dio;
    // Here only the second time-out, 500 ms, is short.
    dio.setTimeouts(HttpTimeouts{5000, 500, 30000});
    // 24 Mi characters, far past the proxy's 16 KiB allowance, so the upload cannot finish.
    const QString blob(24 * 1024 * 1024, QLatin1Char('a'));
    int completions = 0;
    const auto r =
        runCounted(dio.post<QJsonValue>("/sdwan/m-kvm/bind", nullptr, ParamMap().add("blob", blob)),
                   &completions);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, TransportFailure::Kind::sendTimeout);
    EXPECT_EQ(r.msg, S::current().error_sendTimeout());
}

TEST_F(TransportTest, ReceiveTimeoutWhenTheReplyIsLate) {
    // The reply comes 3000 ms late against a 300 ms receive time-out.
    control->fault({{"path", "/sdwan/m-kvm/serverNode"}, {"delayMs", 3000}, {"count", 1}});
    KvmDio dio;
    dio.setTimeouts(HttpTimeouts{5000, 5000, 300});
    int completions = 0;
    const auto r = runCounted(dio.get(QStringLiteral("/sdwan/m-kvm/serverNode")), &completions);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, TransportFailure::Kind::receiveTimeout);
    EXPECT_EQ(r.msg, S::current().error_reviceTimeout());
    // With no reply envelope the code stays 0.
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(r.successed());
}

TEST_F(TransportTest, ClosedPortFailsAsOther) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    // Binds a free port and closes it, so nothing listens there and the connect is refused,
    // failing as other rather than as a time-out.
    probe.close();
    sendTo(QStringLiteral("https://127.0.0.1:%1").arg(port));
    int completions = 0;
    const auto r = runCounted(api.getBindList(true, true), &completions);
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, TransportFailure::Kind::other);
    EXPECT_EQ(r.msg, S::current().error_other());
    // One error notice, and the loading notice shown and closed once each, even though the call
    // failed.
    EXPECT_EQ(notice.errors, QStringList{S::current().error_other()});
    EXPECT_EQ(notice.loadingShown, 1);
    EXPECT_EQ(notice.loadingClosed, 1);
}

TEST_F(TransportTest, FailuresBeforeSendingCompleteOnceAndSendNothing) {
    struct Case {
        QString name;
        std::function<void()> setUp;
        std::function<QCoro::Task<BaseResponseCore>()> call;
        QString innerMessage; // empty: not checked
    };
    const QList<Case> cases = {
        {"no network",
         [this] {
             KvmDioOptions::install(
                 {.baseUrl = sim.baseUrl(), .networkCheck = [] { return false; }});
         },
         [this] { return asCore(api.getUserInfo()); }, S::current().error_noNetwork()},
        {"no base URL", [] { sendTo(QString()); }, [this] { return asCore(api.getUserInfo()); },
         S::current().error_baseUrl()},
        {"password over the RSA limit", [] {},
         [this] { return asCore(api.login("demo", QString(54, QLatin1Char('p')))); }, QString()},
        {"repeated password over the RSA limit", [] {},
         [this] { return asCore(api.modifyPassword("short", QString(80, QLatin1Char('p')))); },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        notice.clear();
        // Each case starts from the simulator's address, since the cases change where calls go.
        sendTo(sim.baseUrl());
        c.setUp();
        // The simulator's request count before the call; an unchanged count after it shows nothing
        // was sent.
        const qsizetype before = sim.requestLog().size();
        int completions = 0;
        const BaseResponseCore r = runCounted(c.call(), &completions);
        EXPECT_EQ(completions, 1);
        ASSERT_TRUE(r.error.has_value());
        EXPECT_EQ(r.error->kind, TransportFailure::Kind::other);
        // Cases with an empty inner message skip this check.
        if (!c.innerMessage.isEmpty()) {
            EXPECT_EQ(r.error->message, c.innerMessage);
        }
        EXPECT_EQ(r.msg, S::current().error_other());
        EXPECT_EQ(notice.errors, QStringList{S::current().error_other()});
        EXPECT_EQ(sim.requestLog().size(), before);
    }
}

TEST_F(TransportTest, OverlappingCallsEachCompleteOnceWithTheirOwnResult) {
    // Six calls run together: three device reads, a delayed node list, a bind list failed with 503
    // and the user info; each must complete once with its own result.
    ASSERT_FALSE(signIn().isEmpty());
    control->fault({{"path", "/sdwan/m-kvm/serverNode"}, {"delayMs", 400}, {"count", 1}});
    control->fault({{"path", "/sdwan/m-kvm/list"}, {"status", 503}, {"count", 1}});

    std::map<QString, int> completions;
    std::map<QString, QString> seen;
    // Holds the continuation tasks so they stay alive until they run.
    std::vector<QCoro::Task<void>> pending;
    // A case that stops early ends its calls here, while what they write to
    // is still there (the teardown's cancel would resume them after they went).
    const auto endCalls = qScopeGuard([] { NetworkAccess::cancelCurrentThreadRequests(); });
    auto watch = [&](const QString& name, auto task, auto describe) {
        // name and describe are captured by value, since each watch call passes its own; the maps
        // are shared by reference.
        pending.push_back(std::move(task).then([&, name, describe](auto r) {
            ++completions[name];
            seen[name] = describe(r);
        }));
    };
    for (const QString id : {"20001", "20002", "20003"})
        watch(id, api.getDeviceDetail(id),
              [](const BaseResponse<DeviceInfoM>& r) { return r.data ? *r.data->id : "none"; });
    watch("nodes", api.getServerNode(), [](const BaseResponse<ServerNodeListM>& r) {
        return r.data ? QString::number(r.data->serverNodelist->size()) : "none";
    });
    watch("list", api.getBindList(false, false),
          [](const BaseResponse<DeviceListM>& r) { return r.msg; });
    watch("user", api.getUserInfo(),
          [](const BaseResponse<UserInfoM>& r) { return r.data ? *r.data->username : "none"; });

    // A name gets its key on its first completion, so a size of 6 means all six calls have
    // finished.
    ASSERT_TRUE(testsupport::waitUntil([&] { return completions.size() == 6; }, kCallEndsMs));
    ASSERT_TRUE(testsupport::waitUntil(repliesGone));
    for (const auto& [name, count] : completions)
        EXPECT_EQ(count, 1) << name.toStdString();
    EXPECT_EQ(seen["20001"], "20001");
    EXPECT_EQ(seen["20002"], "20002");
    EXPECT_EQ(seen["20003"], "20003");
    // The delayed node list still arrives with its 2 nodes, while the list call's message reports
    // the 503.
    EXPECT_EQ(seen["nodes"], "2");
    EXPECT_EQ(seen["list"], "Status Code 503");
    EXPECT_EQ(seen["user"], "demo");
}
