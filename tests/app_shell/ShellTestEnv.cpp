/*
 * Sets up each shell test case and drives it. SetUp writes fake hostname and machine-id files,
 * starts the cloud simulator that the HTTP client is pointed at, resets storage and state holders,
 * composes the application and swaps process exit for recording the code. storeSignIn must run
 * before startApp, because startApp builds the window from what is stored. The click helpers send
 * real events through the top-level window. The query helpers read the simulator's request log,
 * and control posts JSON to the simulator's own control paths.
 */
#include "tests/app_shell/ShellTestEnv.h"

#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "cloud/http/KvmDio.h"
#include "core/device/DesktopInfoSources.h"
#include "core/device/DesktopInfoUtil.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/StorageTool.h"
#include "desktop/AppExit.h"
#include "state/CloudProvider.h"
#include "state/Providers.h"
#include "tests/support/TestSupport.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QAbstractAnimation>
#include <QCoro/QCoroNetworkReply>
#include <QGraphicsEffect>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QWindow>

namespace shelltest {

void ShellTest::SetUp() {
    const QString root = testsupport::scratchRoot();
    ASSERT_TRUE(testsupport::writeFile(root + "/hostname", "testhost\n"));
    ASSERT_TRUE(testsupport::writeFile(root + "/machine-id", "0123456789abcdef0123456789abcdef\n"));
    DesktopInfoSources::install(
        {.hostnameFile = root + "/hostname", .machineIdFile = root + "/machine-id"});
    DesktopInfoUtil::loadInfo();

    cloudsim::SimOptions options;
    // Port 0 leaves the choice of a free port to the simulator, and baseUrl reports the port it
    // took.
    options.port = 0;
    options.echo = false;
    const cloudsim::StartResult started = sim.start(options);
    ASSERT_TRUE(started.ok) << started.error.toStdString();
    // The network check always answers true, so the client never treats the simulator as offline.
    KvmDioOptions::install({.baseUrl = sim.baseUrl(), .networkCheck = [] { return true; }});

    StorageTool::init();
    freshStateHolders();
    composeApplication();
    AppExitHooks exit = AppExitHooks::current();
    // Exiting appends the code instead of ending the test process, so a Quit shows up as exitCodes
    // == {0}.
    exit.exitProcess = [this](int code) { exitCodes.append(code); };
    AppExitHooks::install(std::move(exit));
    UIToast::setDisplayMs(200);
}

void ShellTest::TearDown() {
    // The program's end: the work still under way ends while the window and
    // its pages are there.
    if (const AppExitHooks::EndPending end = AppExitHooks::current().endPendingWork)
        QCoro::waitFor(end());
    app.reset();
}

void ShellTest::freshStateHolders() {
    Providers::makeWith<CloudProvider>(CloudProviderTimings{.fadeOutMs = 0, .fadeInDelayMs = 0});
}

void ShellTest::storeSignIn(const QString& name, const QString& password) {
    const UntypedResponse result =
        QCoro::waitFor(ServiceHost::get<Tessaro>().login(name, password));
    // Login must succeed and carry a string token; the token is then saved like a remembered
    // sign-in.
    ASSERT_TRUE(result.successed() && result.data && result.data->isString());
    ASSERT_TRUE(AppGlobalData::updateCloudToken(result.data->toString()));
    ASSERT_TRUE(StorageTool::saveCloudPwd(password));
    ASSERT_TRUE(StorageTool::saveCloudUsername(name));
    // The cached token and password are dropped and init reloads them, so the start-up cache
    // matches what was just stored.
    AppGlobalData::cloudToken().reset();
    AppGlobalData::cloudPwd().reset();
    AppGlobalData::init();
}

App& ShellTest::startApp() {
    app = std::make_unique<App>(App::startsSignedIn());
    QWidget* w = app->window();
    // The wait results are discarded, so a window that never reports exposed or active does not
    // fail here; later waits in the cases decide.
    w->activateWindow();
    (void)QTest::qWaitForWindowExposed(w);
    (void)QTest::qWaitForWindowActive(w);
    return *app;
}

QJsonObject ShellTest::control(const QByteArray& method, const QString& path,
                               const QJsonObject& body) {
    QNetworkRequest request(QUrl(sim.baseUrl() + path));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Adds the development CA, so the TLS reply from the simulator is accepted.
    ssl.addCaCertificates(
        QSslCertificate::fromPath(QStringLiteral(TESSARO_DEV_PKI_DIR "/ca.pem"), QSsl::Pem));
    request.setSslConfiguration(ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply =
        nam_.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // waitFor runs the event loop until this coroutine has awaited the finished reply.
    auto wait = [](QNetworkReply* r) -> QCoro::Task<void> { co_await r; };
    QCoro::waitFor(wait(reply));
    const QByteArray bytes = reply->readAll();
    // A failed request fails the case but still parses the body; a body that is not a JSON object
    // yields an empty object.
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << bytes.toStdString();
    reply->deleteLater();
    return QJsonDocument::fromJson(bytes).object();
}

void ShellTest::delayReplies(const QString& path, int ms) {
    control("POST", QStringLiteral("/__sim/faults"), {{"path", path}, {"delayMs", ms}});
}

QJsonArray ShellTest::requests(const QString& path) const {
    QJsonArray out;
    // An empty path matches every entry, so countOf(QString()) counts all logged requests.
    for (const QJsonValue& entry : sim.requestLog())
        if (path.isEmpty() || entry.toObject().value("path").toString() == path)
            out.append(entry);
    return out;
}

bool ShellTest::answered(const QString& path) const {
    // A request is logged on arrival, and its entry gains a status only once its reply is sent. A
    // request delayed by delayReplies therefore counts but is not yet answered.
    for (const QJsonValue& entry : requests(path))
        if (entry.toObject().contains("status"))
            return true;
    return false;
}

QStringList ShellTest::routes() const {
    return app && app->rootNavigator() ? app->rootNavigator()->routeNames() : QStringList();
}

QWidget* ShellTest::window() const {
    return app ? app->window() : nullptr;
}

void ShellTest::clickAt(QWidget* w, QPoint pos) {
    QWidget* top = w->window();
    // The point is mapped into the top-level window and sent through its handle, so whatever lies
    // above w at that spot, such as a dialog barrier, gets the click.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, pos));
    QCoreApplication::processEvents();
}

void ShellTest::click(QWidget* w) {
    clickAt(w, w->rect().center());
}

void ShellTest::doubleClick(QWidget* w) {
    QWidget* top = w->window();
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
    QCoreApplication::processEvents();
}

bool hasEntered(QWidget* page) {
    // The page counts as entered once its route's host has no graphics effect and no running
    // direct-child animation. A page with no route or host never does, and the wait times out.
    return testsupport::waitUntil([page] {
        const UIRoute* route = UIRoute::of(page);
        const QWidget* host = route ? route->host() : nullptr;
        if (!host || host->graphicsEffect())
            return false;
        for (const auto* a : host->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly))
            if (a->state() == QAbstractAnimation::Running)
                return false;
        return true;
    });
}

} // namespace shelltest
