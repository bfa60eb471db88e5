/*
 * Sets up the cloud simulator fixture for the state holders and gives tests ways to read back what
 * the client did. SetUp registers the holders and wraps the cloud client's sign-out hook so each
 * call is counted. It then builds the cloud holder with short fade timings and window hooks that
 * record their calls, and builds the network holder with shortened probe and stage-event timings.
 * The helpers count requests either from the simulator's records (bodies, count) or from entries
 * in the client's own log file (sent, ended).
 */
#include "tests/state_cloud/StateCloudTestEnv.h"

#include "cloud/http/TransportFailure.h"
#include "core/storage/StorageTool.h"
#include "state/Providers.h"
#include "state/StateHolders.h"
#include "tests/support/TestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace statetest {

namespace {
// Entries of the request logger in the log whose head is one of `heads`.
int logged(const QString& log, const QString& heads, const QString& path) {
    // Matches "] *** <head> ***", an optional colon, then "uri: <url>" on the next line, and
    // captures the URL.
    const QRegularExpression entry(
        QStringLiteral(R"(\] \*\*\* (?:%1) \*\*\*:?\nuri: (\S+)\n)").arg(heads));
    int n = 0;
    for (const QRegularExpressionMatch& m : entry.globalMatch(log))
        n += path.isEmpty() || QUrl(m.captured(1)).path() == path ? 1 : 0;
    return n;
}
} // namespace

void StateCloudTest::SetUp() {
    CloudTest::SetUp();
    // The holders need the simulator the base SetUp starts, so they are not set up after a fatal
    // failure there.
    if (HasFatalFailure())
        return;
    StorageTool::init();
    registerStateHolders();
    const StateHolderHooks state = stateHolderHooks();
    signOutLocally = state.signOutLocally;
    // Count the rejected-token sign-outs the cloud client asks for, then run the real one.
    KvmInterceptorHooks interceptor = KvmInterceptorHooks::current();
    // Starts from the current hooks so the other fields stay as they were; the real logOut still
    // runs after each call is counted.
    interceptor.logOutHook = [this, signOut = state.logOut] {
        ++logOutHookCalls;
        signOut();
    };
    KvmInterceptorHooks::install(std::move(interceptor));

    Providers::makeWith<CloudProvider>(CloudProviderTimings{.fadeOutMs = 20, .fadeInDelayMs = 10});
    CloudProviderHooks::install({
        .windowSwitchHook = [this](bool signedIn) -> QCoro::Task<> {
            windowEvents << QStringLiteral("switch:%1").arg(signedIn ? "true" : "false");
            co_return;
        },
        .windowOpacityHook =
            [this](double opacity) { windowEvents << QStringLiteral("opacity:%1").arg(opacity); },
        .routeHook =
            [this](bool signedIn) {
                windowEvents << QStringLiteral("route:%1").arg(signedIn ? "true" : "false");
            },
    });

    // Nodes on loopback answer (or refuse) at once; nothing waits for long.
    LatencyProbeSettings& fast = networkTimings.latencyProbe;
    // Short waits are enough because the loopback nodes answer or refuse at once; a gap of 0 takes
    // samples back to back.
    fast.pingWaitMs = 1000;
    fast.socketTimeoutMs = 500;
    fast.sampleGapMs = 0;
    networkTimings.vpnConnectedPostDelayMs = 60;
    // The timings stay a member so tests can read the same delay, for example
    // vpnConnectedPostDelayMs in the stage test.
    Providers::makeWith<NetworkProvider>(networkTimings);
}

void StateCloudTest::TearDown() {
    CloudTest::TearDown();
}

QString StateCloudTest::signInAndLogIn(const QString& name, const QString& password,
                                       bool rememberPassword) {
    const QString token = signIn(name, password);
    // An empty token skips logIn and is passed back, so callers that assert a non-empty token stop
    // there.
    if (token.isEmpty())
        return token;
    cloud().setIsRememberPwd(rememberPassword);
    cloudtest::await(cloud().logIn(password, token, name));
    return token;
}

QStringList StateCloudTest::bodies(const QString& path) const {
    QStringList out;
    for (const QJsonValue& entry : requests(path))
        out << entry.toObject().value("body").toString();
    return out;
}

int StateCloudTest::sent(const QString& path) {
    return logged(logFileText(), QStringLiteral("Request"), path);
}

int StateCloudTest::ended(const QString& path) {
    // "Response|" followed by the failure type name forms the alternation, so both replies and
    // transport failures count as ended.
    return logged(logFileText(), QStringLiteral("Response|") + TransportFailure::kTypeName, path);
}

bool StateCloudTest::dataFileExists(const QString& name) {
    return QFileInfo::exists(StorageTool::dataFilePath(name));
}

QString StateCloudTest::dataFileText(const QString& name) {
    return QString::fromUtf8(testsupport::readFile(StorageTool::dataFilePath(name)));
}

} // namespace statetest
