#include "console/LocalPages.h"
#include "core/Paths.h"
#include "core/config/AppEnvConfig.h"
#include "core/storage/StorageTool.h"
#include "desktop/UrlLaunchUtil.h"
#include "l10n/S.h"
#include "remote/ConsolePageScripts.h"
#include "remote/ConsoleProcess.h"
#include "remote/ConsoleUrls.h"
#include "state/NetworkProvider.h"
#include "tests/remote/RemoteTestEnv.h"
#include "tests/remote/TestFileServer.h"
#include "tests/support/KitWindow.h"
#include "tests/support/TestSupport.h"
#include "tunnel/WireGuardUtil.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIText.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace remotetest;
using testsupport::waitUntil;

namespace {

// Wraps the connecting page's setProgress so the page posts every value it
// got through its bridge; a posted message outlives the page, which is
// replaced right after its last value.
const QString kRecordProgress =
    QStringLiteral("(function () {"
                   "  if (window.__seen) return 'again';"
                   "  var original = window.setProgress;"
                   "  var state = typeof original + ' ' + location.href + ' ' + "
                   "    !!document.getElementById('progress-bar') + ' ' + document.readyState;"
                   "  window.__seen = true;"
                   "  window.setProgress = function (v) {"
                   "    window.chrome.webview.postMessage('progress-record ' + v);"
                   "    original(v);"
                   "  };"
                   "  return state;"
                   "})()");

// Evaluates the title in the page and waits for the answer. The local pages are told apart by
// their titles, such as "Waiting" or "Connection failed".
QString documentTitle(WebViewWindow* w) {
    return RemoteTest::evalInPage(w, QStringLiteral("document.title")).toString();
}

} // namespace

// An empty fixture, so the connect cases carry their own name in the test output; all setup and
// teardown are RemoteTest's.
class RemoteConnect : public RemoteTest {};

// What the program writes on its standard output meanwhile.
class StdoutCapture {
public:
    // Points file descriptor 1 at a scratch file. stdio is flushed first so earlier output still
    // reaches the real stdout. The original descriptor is kept in saved_, and the newly opened
    // descriptor is closed after dup2 because descriptor 1 now refers to the file.
    StdoutCapture() : file_(testsupport::scratchRoot() + QStringLiteral("/stdout-capture")) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(QFile::encodeName(file_).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    // Flushes once more so everything written during the capture lands in the file, then puts the
    // saved descriptor back on 1 and releases the copy.
    ~StdoutCapture() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    // Flushes before reading so lines still held in stdio's buffer are in the file. It can be
    // called several times while the capture is active.
    QByteArray text() const {
        std::fflush(stdout);
        return testsupport::readFile(file_);
    }

private:
    QString file_;
    // Stays -1 until the constructor has duplicated stdout.
    int saved_ = -1;
};

// --- the connect sequence ------------------------------------------------------

TEST_F(RemoteConnect, FirstAttemptSuccessShowsTheProgressAndLoadsTheConsole) {
    // startRemoteControl returns at once, so the window is polled for while the sequence runs.
    startRemoteControl(device());
    ASSERT_TRUE(waitUntil([&] { return bool(wm().webview()); }, 10000));
    // The QPointer turns null if the window is deleted. The later waits check it instead of using
    // a dangling pointer.
    QPointer<WebViewWindow> window = wm().webview();
    // The page's record, as its messages came.
    QList<int> seen;
    // A recorder message carries one value after the 16-character prefix "progress-record ", which
    // mid(16) skips.
    QObject::connect(window, &WebViewWindow::webMessageReceived, window,
                     [&](const QString& message) {
                         if (message.startsWith(QStringLiteral("progress-record ")))
                             seen << message.mid(16).toInt();
                     });
    // Queued behind the connecting page, ahead of the first value.
    QString recorderState;
    // Queued as soon as the window exists, so the wrapper is in place before setProgress is first
    // called. recorderState keeps the page's state at that moment and is printed if the count
    // check fails.
    window->evaluateForValue(kRecordProgress,
                             [&](const QJsonValue& v) { recorderState = v.toString(); });
    // As the console process shows it.
    ASSERT_TRUE(waitUntil([&] { return window && window->isVisible(); }, 20000));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tessaro"));
    EXPECT_EQ(window->size(), QSize(1280, 720));
    EXPECT_EQ(window->userDataFolder(), Paths::appDataDir() + "/KVM/WebView2Data");

    const QString consoleUrl =
        QStringLiteral("https://127.0.0.1/#/?id=") + kDeviceToken + QStringLiteral("&viewType=0");
    // The wait also ends if the window is deleted, so the next assertion reports that instead of a
    // 30 s timeout.
    ASSERT_TRUE(waitUntil([&] { return !window || window->url() == consoleUrl; }, 30000));
    ASSERT_TRUE(window);
    EXPECT_TRUE(waitUntil([&] { return sequenceDone; }, 5000));
    // Posted before the page was replaced; they come in order.
    waitUntil([&] { return seen.size() >= 6; }, 5000);
    ASSERT_EQ(seen.size(), 6) << recorderState.toStdString() << " "
                              << QStringList([&] {
                                     QStringList s;
                                     for (int v : seen)
                                         s << QString::number(v);
                                     return s;
                                 }())
                                     .join(',')
                                     .toStdString();
    // The expected record: the fixed steps 0, 3, 9 and 15, then one value from 50 to 80, then 99.
    EXPECT_EQ(seen.mid(0, 4), (QList<int>{0, 3, 9, 15}));
    EXPECT_GE(seen[4], 50);
    EXPECT_LE(seen[4], 80);
    EXPECT_EQ(seen[5], 99);

    // A handshake on the first attempt means one connect request and no reconnect.
    EXPECT_EQ(count(kConnect), 1);
    EXPECT_EQ(count(kReconnect), 0);
    EXPECT_EQ(wm().channelIp(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(net().currentDeviceInfo()->id, QStringLiteral("20001"));
    // The provider's network is the one the simulator created last, the one this connect made.
    EXPECT_EQ(net().networkId(), sim.networks().last().networkId);
    EXPECT_TRUE(net().haveChangeNetworkPost());
    // One watching worker was started, one for the single attempt.
    EXPECT_EQ(worker().watching, 1);
    EXPECT_TRUE(logContains("Communication successful-------true-"));

    // The loaded page (here the engine's error page) starts the control
    // channel; its direct-path report reaches the page.
    EXPECT_TRUE(waitUntil([] { return worker().controlChannel >= 1; }, 20000));
    // lastP2pStatus turns true once the control-channel worker reports the direct path, which
    // WorkerScript leaves on unless a case changes it.
    EXPECT_TRUE(waitUntil([this] { return wm().lastP2pStatus(); }, 10000));
    EXPECT_TRUE(waitUntil(
        [] { return logContains("-------- setP2PStatusToJavaScript -------true--"); }, 10000));
    EXPECT_TRUE(logContains("-------- receiveP2PStatusChangedNoti -------true--"));
}

TEST_F(RemoteConnect, WithoutAHandshakeEveryAttemptWaitsItsTimeThenTheErrorPageFollows) {
    // Without a handshake every attempt runs to its timeout, so the number of attempts follows
    // from the timings below.
    worker().handshake = false;
    // Long enough that the first attempt (cloud, tunnel start, its 700 ms)
    // ends inside it on a loaded machine too.
    constexpr int kWindowMs = 6000;
    // 700 ms attempts inside a 6000 ms retry window give several reconnects after the first
    // connect before the window runs out.
    useTimings([](WebViewTimings& t) {
        t.attemptTimeoutMs = 700;
        t.retryWindowMs = kWindowMs;
    });
    QElapsedTimer clock;
    clock.start();
    startRemoteControl(device());
    ASSERT_TRUE(waitUntil([&] { return bool(wm().webview()); }, 10000));
    QPointer<WebViewWindow> window = wm().webview();
    ASSERT_TRUE(waitUntil([&] { return sequenceDone; }, 30000));
    const qint64 elapsed = clock.elapsed();

    // The first attempt and reconnects until the window passed; none cut short.
    const int attempts = count(kConnect) + count(kReconnect);
    EXPECT_EQ(count(kConnect), 1);
    EXPECT_GE(count(kReconnect), 1);
    EXPECT_GE(elapsed, kWindowMs);
    // Each attempt waited its full timeout; for example, 9 attempts need at least 6300 ms.
    EXPECT_GE(elapsed, attempts * 700);
    // 6000 / 700 is 8 in integer division, so at most 10 attempts are allowed; more would mean
    // attempts shorter than 700 ms.
    EXPECT_LE(attempts, kWindowMs / 700 + 2);
    // Every attempt, the first connect and each reconnect, started one watching worker.
    EXPECT_EQ(worker().watching, attempts);
    EXPECT_FALSE(logContains("Communication successful"));

    ASSERT_TRUE(window);
    // The error page replaces whatever the window showed once the retry window has passed.
    ASSERT_TRUE(waitUntil([&] { return documentTitle(window) == "Connection failed"; }, 10000));
    EXPECT_TRUE(evalInPage(window, "!!document.querySelector('.button')").toBool());
    // The error page's button ends the console (wired shortly after the page:
    // a click before that does nothing).
    EXPECT_TRUE(waitUntil(
        [&] {
            // Evaluated only while the window exists, with a short 1 s timeout per poll. The poll
            // ends when both the manager's window and this pointer are gone.
            if (window)
                evalInPage(window, "document.querySelector('.button').click()", 1000);
            return !wm().webview() && !window;
        },
        10000));
    // Ending from the error page sends one disconnect request to the cloud.
    EXPECT_TRUE(waitUntil([&] { return count(kDisconnect) == 1; }, 10000));
}

// The end of the console's work (the program's, a test's) leaves no step of
// a sequence to resume later on a manager that is gone by then.
TEST_F(RemoteConnect, EndingThePendingWorkEndsASequenceWaitingForItsHandshake) {
    worker().handshake = false;
    // 60 s timeouts keep the sequence suspended in its first attempt for the whole case.
    useTimings([](WebViewTimings& t) {
        t.attemptTimeoutMs = 60000;
        t.retryWindowMs = 60000;
    });
    startRemoteControl(device());
    // A started watching worker shows the sequence is waiting for its handshake.
    ASSERT_TRUE(waitUntil([&] { return worker().watching >= 1; }, 30000));
    ASSERT_FALSE(sequenceDone);
    // endPendingWork is awaited synchronously with a 10 s bound. Its true result together with
    // sequenceDone shows the suspended coroutine was ended and not left waiting.
    EXPECT_TRUE(QCoro::waitFor(wm().endPendingWork(10000)));
    EXPECT_TRUE(sequenceDone) << "the sequence was still suspended";
}

TEST_F(RemoteConnect, ClosingTheWindowDuringTheRetriesEndsTheLoopWithoutAnErrorPage) {
    worker().handshake = false;
    // 2.5 s attempts inside a 60 s window leave room to catch the sequence during a reconnect.
    useTimings([](WebViewTimings& t) {
        t.attemptTimeoutMs = 2500;
        t.retryWindowMs = 60000;
    });
    startRemoteControl(device());
    // Closed during a retry while its tunnel is up: between two attempts it
    // is down, and a notice into no tunnel is rightly not sent.
    ASSERT_TRUE(waitUntil(
        [&] { return count(kReconnect) >= 1 && net().stage() == NetworkProvider::kConnectedStage; },
        30000));
    QPointer<WebViewWindow> window = wm().webview();
    ASSERT_TRUE(window);
    // Closed while a reconnect's tunnel is up, so a bye notice has a tunnel to travel through.
    closeAsUser(window);
    ASSERT_TRUE(waitUntil([&] { return sequenceDone; }, 10000));
    // The attempt count is taken as soon as the sequence ends; any attempt started later would
    // raise it.
    const int attempts = count(kConnect) + count(kReconnect);
    // Past every attempt's and pause's time: no further attempt was started.
    testsupport::waitPastTimersOf(wm().timings().attemptTimeoutMs + wm().timings().retryPauseMs);
    EXPECT_EQ(count(kConnect) + count(kReconnect), attempts);
    EXPECT_FALSE(wm().webview());
    EXPECT_TRUE(WebViewWindow::openWindows().isEmpty());
    // The stop flag set by the user's close stays set after the sequence has ended.
    EXPECT_TRUE(wm().stopReconnect());
    // The whole retry loop ends with exactly one disconnect request.
    EXPECT_TRUE(waitUntil([&] { return count(kDisconnect) == 1; }, 10000));
    // Closed by the user: the device heard the bye notice.
    EXPECT_TRUE(waitUntil([&] { return byeDatagrams() >= 1; }, 15000))
        << logLines().filter(QStringLiteral("wireguard_util")).join(u'\n').toStdString();
}

TEST_F(RemoteConnect, ClosingTheWindowWhileTheCloudAnswersBringsNoTunnelUp) {
    // Held long enough for a loaded machine to open the window meanwhile.
    control->fault({{"path", kConnect}, {"delayMs", 15000}, {"count", 1}});
    // The simulator holds the next connect answer for 15 s, once, so the window is closed while
    // the request is still in flight.
    startRemoteControl(device());
    // The connect request is on its way (the simulator holds it).
    ASSERT_TRUE(waitUntil([&] { return count(kConnect) == 1 && bool(wm().webview()); }, 15000));
    QPointer<WebViewWindow> window = wm().webview();
    ASSERT_TRUE(window);
    closeAsUser(window);
    // A recorded connect entry with a status would mean the cloud had already answered, so the
    // case would not test a close during the answer; the assertion stops it then.
    for (const QJsonValue& entry : requests(kConnect))
        ASSERT_FALSE(entry.toObject().contains("status"))
            << "the cloud answered before the window was closed";
    ASSERT_TRUE(waitUntil([&] { return sequenceDone; }, 30000));
    // The late answer brings nothing up: no reconnect, no watching worker, no running tunnel and
    // no open window.
    EXPECT_EQ(count(kConnect), 1);
    EXPECT_EQ(count(kReconnect), 0);
    EXPECT_EQ(worker().watching, 0);
    EXPECT_FALSE(WireGuardUtil::instance().wireGuard().isRunning());
    EXPECT_TRUE(WebViewWindow::openWindows().isEmpty());
}

TEST_F(RemoteConnect, RemoteControlWhileAConsoleIsOpenTearsItDownWithTheBye) {
    startRemoteControl(device());
    ASSERT_TRUE(waitUntil([&] { return sequenceDone; }, 30000));
    QPointer<WebViewWindow> first = wm().webview();
    ASSERT_TRUE(first);
    EXPECT_EQ(byeDatagrams(), 0);

    // A second start while a console is open closes the first window, sends the bye notice and one
    // disconnect, then connects again.
    startRemoteControl(device());
    ASSERT_TRUE(waitUntil([&] { return !first; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return byeDatagrams() >= 1; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return count(kDisconnect) == 1; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return sequenceDone; }, 30000));
    EXPECT_TRUE(wm().webview());
    // The new console is a different window object from the first.
    EXPECT_NE(wm().webview(), first.data());
    // Two connect requests, one per start.
    EXPECT_EQ(count(kConnect), 2);
}

TEST_F(RemoteConnect, ATunnelLeftConnectedGoesDownWithoutTheBye) {
    // A tunnel is up without a console.
    NetworkProvider::provider().setStage(NetworkProvider::kConnectedStage);
    startRemoteControl(device());
    ASSERT_TRUE(waitUntil([&] { return sequenceDone; }, 30000));
    // The tunnel is taken down first (the log shows its disconnect), but with no console neither
    // the bye datagram nor a disconnect request is sent.
    EXPECT_TRUE(logContains("[wireguard_util]--->--------- Disconnected start ----------"));
    EXPECT_EQ(byeDatagrams(), 0);
    EXPECT_EQ(count(kDisconnect), 0);
}

// The console address: the later of two matching entries, "null" without a
// token, a MAC written in another form still finds its device.
TEST_F(RemoteConnect, TheConsoleUrlNamesTheDeviceAddressAndTheStoredToken) {
    // The net config a connect answer carries: the client's interface address and one peer whose
    // endpoint is on loopback.
    const QJsonObject netConfig{
        {"udpInterface",
         QJsonObject{{"privateKey", "a2A1XE5oGWDlVN0jdQlmobL="}, {"address", "10.88.128.9/16"}}},
        {"peers", QJsonArray{QJsonObject{{"publicKey", "cmVsYXkta2V5"},
                                         {"endPoint", "127.0.0.1:51820"},
                                         {"allowedIps", "10.88.0.0/16"}}}}};
    const QJsonObject twoMatches{
        {"networkId", "net-two"},
        {"netConfig", netConfig},
        {"kvmList",
         QJsonArray{QJsonObject{{"mac", "02:00:A1:00:00:01"}, {"channelIp", "127.0.0.9"}},
                    QJsonObject{{"mac", "0200a1000001"}, {"channelIp", "127.0.0.1"}}}}};
    struct Case {
        const char* name;
        QString mac;
        std::optional<QString> token;
        bool twoEntries;
        QString url;
    };
    const QList<Case> cases = {
        {"later of two entries, no token", "0200a1000001", std::nullopt, true,
         "https://127.0.0.1/#/?id=null&viewType=0"},
        {"MAC in another form", "02:00:A1:00:00:01", kDeviceToken, false,
         "https://127.0.0.1/#/?id=" + kDeviceToken + "&viewType=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored token goes into the URL's id; std::nullopt clears it, and the URL then
        // carries the text null.
        StorageTool::saveDeviceToken(c.token);
        if (c.twoEntries)
            control->fault({{"path", kConnect}, {"code", 0}, {"info", twoMatches}, {"count", 1}});
        startRemoteControl(device(c.mac));
        ASSERT_TRUE(waitUntil([&] { return sequenceDone; }, 30000));
        ASSERT_TRUE(wm().webview());
        EXPECT_EQ(wm().channelIp(), QStringLiteral("127.0.0.1"));
        // The URL is polled because the console page is navigated after the sequence has ended.
        EXPECT_TRUE(waitUntil([&] { return wm().webview()->url() == c.url; }, 10000))
            << wm().webview()->url().toStdString();
        EXPECT_EQ(count(kReconnect), 0);
        // cleanup(false) closes this case's console before the next case starts its own. The token
        // is put back for the cases that follow.
        QCoro::waitFor(wm().cleanup(false));
        StorageTool::saveDeviceToken(kDeviceToken);
    }
}

// console_urls percent-encodes characters that would break the id parameter: & = # and space
// become %26 %3D %23 %20, while - _ . ~ are kept. An empty address gives an empty URL, and a
// missing token is written as null in the terminal URL.
TEST(RemoteUrls, TokensWithReservedCharactersArePercentEncoded) {
    EXPECT_EQ(console_urls::console("10.88.1.2", QStringLiteral("abc-DEF_1.2~x")),
              "https://10.88.1.2/#/?id=abc-DEF_1.2~x&viewType=0");
    EXPECT_EQ(console_urls::console("10.88.1.2", QStringLiteral("a&b=c#d e")),
              "https://10.88.1.2/#/?id=a%26b%3Dc%23d%20e&viewType=0");
    EXPECT_EQ(console_urls::console("", QStringLiteral("t")), QString());
    EXPECT_EQ(console_urls::terminal("10.88.1.2", std::nullopt),
              "https://10.88.1.2/webterm/?authToken=null");
}

TEST(RemotePages, EveryLocalPageHasWhatTheProgramUses) {
    StorageTool::init();
    // StorageTool keeps the language for the whole process, so the value found here is restored
    // when the case ends.
    const QString before = StorageTool::language();
    // The pages of the other cases are read in the language left here.
    const auto restore = qScopeGuard([&] { StorageTool::setLanguage(before); });
    for (const char* language : {"en", "zh"}) {
        StorageTool::init();
        StorageTool::setLanguage(QString::fromLatin1(language));
        // Each page must come out fully filled: no template backticks or ${ placeholders left
        // over, and the shared style block substituted.
        for (const char* name : {"connecting", "waiting", "error"}) {
            const QString text =
                localpages::text(QString::fromLatin1(name), AppEnvConfig::currentLanguage(),
                                 UITextStyles::fontFamilies());
            SCOPED_TRACE(std::string(language) + " " + name);
            ASSERT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.contains(QLatin1Char('`')));
            EXPECT_FALSE(text.contains(QStringLiteral("${")));
            // The common look is filled in.
            EXPECT_FALSE(text.contains(QStringLiteral("/* shared */")));
            EXPECT_TRUE(text.contains(QStringLiteral(".title {")));
            if (QString::fromLatin1(name) == "connecting") {
                EXPECT_TRUE(text.contains("window.setProgress"));
                EXPECT_TRUE(text.contains("onCancelBtnClick"));
            } else {
                EXPECT_TRUE(text.contains("class=\"button\""));
            }
            // lang="zh" appears exactly when the language is zh.
            EXPECT_EQ(text.contains(QStringLiteral("lang=\"zh\"")), QString(language) == "zh");
        }
    }
}

TEST(RemotePages, ButtonsAndTextUseTheProgramsFont) {
    // Family names in computed CSS are quoted, so each computed value must start with the
    // program's first family in quotes.
    const QString want = QStringLiteral("\"") + UITextStyles::fontFamily() + QStringLiteral("\"");
    for (const char* language : {"en", "zh"}) {
        StorageTool::init();
        StorageTool::setLanguage(QString::fromLatin1(language));
        for (const char* name : {"connecting", "waiting", "error"}) {
            SCOPED_TRACE(std::string(language) + " " + name);
            // A fresh page for every language and page kind, filled with the page's HTML through
            // setHtml.
            QWebEnginePage page;
            bool loaded = false;
            QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
            page.setHtml(localpages::text(QString::fromLatin1(name),
                                          AppEnvConfig::currentLanguage(),
                                          UITextStyles::fontFamilies()));
            ASSERT_TRUE(waitUntil([&] { return loaded; }, 20000));
            std::optional<QString> fonts;
            // Reads the computed font family of the body and of the first button or cancel
            // element, joined by |, so each can be checked separately.
            page.runJavaScript(
                QStringLiteral("[document.body, document.querySelector('.button, .cancel')]"
                               ".map(e => getComputedStyle(e).fontFamily).join('|')"),
                [&](const QVariant& v) { fonts = v.toString(); });
            ASSERT_TRUE(waitUntil([&] { return fonts.has_value(); }, 20000));
            for (const QString& family : fonts->split(QLatin1Char('|')))
                EXPECT_TRUE(family.startsWith(want)) << family.toStdString();
        }
    }
}

TEST_F(RemoteConnect, WithoutTheRuntimeAWarningIsShownAndNoWindowOpens) {
    // The main window's overlay host, where toasts go.
    kittest::KitWindow main = kittest::makeKitWindow([] { return new QWidget; }, QSize(800, 600),
                                                     QStringLiteral("HomeTab"));
    kittest::activate(main.window.get());
    // A long display time keeps the toast up until the case reads it.
    UIToast::setDisplayMs(60000);
    int checks = 0;
    // Replaces the runtime check with one that counts its calls and reports the runtime as
    // missing.
    availability = [&checks]() -> QCoro::Task<bool> {
        ++checks;
        co_return false;
    };
    startRemoteControl(device());
    ASSERT_TRUE(waitUntil([&] { return sequenceDone; }, 30000));
    EXPECT_EQ(checks, 1);
    ASSERT_TRUE(UIToast::currentCard());
    const UIText* text = UIToast::currentCard()->findChild<UIText*>("UIToastText");
    ASSERT_TRUE(text);
    // The toast shows the localized web-view creation error.
    EXPECT_EQ(text->text(), S::current().error_crateWebview());
    UIToast::close();
    EXPECT_FALSE(wm().webview());
    EXPECT_TRUE(WebViewWindow::openWindows().isEmpty());
    // The rest ran without a window; a teardown has nothing to do.
    EXPECT_EQ(count(kConnect), 1);
    // cleanup(true) on a sequence that never opened a window sends no disconnect request.
    QCoro::waitFor(wm().cleanup(true));
    EXPECT_EQ(count(kDisconnect), 0);
}

TEST_F(RemoteConnect, AConsoleProgramThatCannotStartWarnsAndTearsDown) {
    kittest::KitWindow main = kittest::makeKitWindow([] { return new QWidget; }, QSize(800, 600),
                                                     QStringLiteral("HomeTab"));
    kittest::activate(main.window.get());
    UIToast::setDisplayMs(60000);
    const QString program = ConsoleProcess::programPath();
    // Points the console program at a path that does not exist in the scratch folder. The guard
    // puts the real path back even if an assertion returns early.
    ConsoleProcess::setProgramPath(testsupport::scratchRoot() + "/no-such-console");
    const auto restore = qScopeGuard([&] { ConsoleProcess::setProgramPath(program); });
    // Captures stdout from here on, so the line the program prints on the failure can be checked.
    StdoutCapture out;
    startRemoteControl(device());
    ASSERT_TRUE(waitUntil([&] { return UIToast::currentCard() != nullptr; }, 20000));
    const UIText* text = UIToast::currentCard()->findChild<UIText*>("UIToastText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), S::current().error_crateWebview());
    EXPECT_TRUE(out.text().contains("WebView 创建失败: console program not found"))
        << out.text().constData();
    UIToast::close();
    // As if the user had closed it: the sequence ends and nothing stays up.
    ASSERT_TRUE(waitUntil([&] { return sequenceDone && !wm().teardown().isCleaningUp(); }, 30000));
    EXPECT_FALSE(wm().webview());
    EXPECT_TRUE(WebViewWindow::openWindows().isEmpty());
    EXPECT_FALSE(WireGuardUtil::instance().wireGuard().isRunning());
    // The teardown leaves no network in the simulator.
    EXPECT_TRUE(sim.networks().isEmpty());
}

// The console process cannot even be started (here its program is missing),
// so its start fails inside the call that opens the window.  No crash: the
// window tells of the failure once it is wired, and closes.
TEST_F(RemoteConnect, AWindowWhoseProcessFailsAtOnceReportsItAndCloses) {
    const QString program = ConsoleProcess::programPath();
    ConsoleProcess::setProgramPath(testsupport::scratchRoot() + "/no-such-console");
    QPointer<WebViewWindow> window;
    {
        const auto restore = qScopeGuard([&] { ConsoleProcess::setProgramPath(program); });
        // forNewWindow reports the failure as text and gives no process.
        const ConsoleProcess::ForWindow joined = ConsoleProcess::forNewWindow();
        EXPECT_EQ(joined.process, nullptr);
        EXPECT_TRUE(joined.failure.startsWith("console program not found"))
            << qPrintable(joined.failure);
        // The window is made while the missing path is still set, so its process cannot start; the
        // guard restores the path when this block ends.
        window =
            new WebViewWindow({QStringLiteral("Tessaro"), QSize(1280, 720),
                               testsupport::scratchRoot() + QStringLiteral("/KVM/WebView2Data")});
    }
    QStringList failures;
    bool closed = false;
    // Handlers connected after the constructor returned still receive the one failure report and
    // the close.
    QObject::connect(window, &WebViewWindow::failed,
                     [&](const QString& reason) { failures << reason; });
    QObject::connect(window, &WebViewWindow::closed, [&] { closed = true; });
    // A window without a process reports process id 0.
    EXPECT_EQ(window->processId(), 0);
    ASSERT_TRUE(waitUntil([&] { return closed && !window; }, 10000));
    EXPECT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.value(0).startsWith("console program not found"))
        << qPrintable(failures.value(0));
    EXPECT_TRUE(WebViewWindow::openWindows().isEmpty());
    // A window asked for afterwards gets a process of its own.
    openConsoleOnly();
    EXPECT_TRUE(wm().webview());
}

// A console process that starts and then dies under an open console: as for
// a window that cannot be made, the warning toast and the "WebView 创建失败"
// line, then the teardown (with the bye notice), not a silent vanish.
TEST_F(RemoteConnect, AConsoleProcessThatDiesWarnsAndTearsDown) {
    kittest::KitWindow main = kittest::makeKitWindow([] { return new QWidget; }, QSize(800, 600),
                                                     QStringLiteral("HomeTab"));
    kittest::activate(main.window.get());
    UIToast::setDisplayMs(60000);
    startRemoteControl(device());
    ASSERT_TRUE(waitUntil([&] { return sim.networks().size() == 1 && wm().webview(); }, 30000));
    QPointer<WebViewWindow> window = wm().webview();
    // The process id stays 0 until the console process is up, so it is polled before the kill.
    ASSERT_TRUE(waitUntil([&] { return window && window->processId() > 0; }, 20000));
    // The capture starts before the kill so the line printed when the process ends is caught.
    StdoutCapture out;
    // SIGKILL ends the process at once, with no chance to clean up, as a crash would.
    ASSERT_EQ(::kill(pid_t(window->processId()), SIGKILL), 0);

    ASSERT_TRUE(waitUntil([&] { return UIToast::currentCard() != nullptr; }, 20000));
    const UIText* text = UIToast::currentCard()->findChild<UIText*>("UIToastText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), S::current().error_crateWebview());
    UIToast::close();
    EXPECT_TRUE(out.text().contains("WebView 创建失败: console process ended"))
        << out.text().constData();
    ASSERT_TRUE(waitUntil(
        [&] { return !window && !wm().webview() && !wm().teardown().isCleaningUp(); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return sequenceDone; }, 30000));
    // The teardown removes the network from the simulator.
    EXPECT_TRUE(waitUntil([&] { return sim.networks().isEmpty(); }, 10000));
    EXPECT_FALSE(WireGuardUtil::instance().wireGuard().isRunning());
}

// --- page messages ---------------------------------------------------------------

class RemoteMessages : public RemoteTest {
protected:
    void SetUp() override {
        RemoteTest::SetUp();
        // After a fatal failure in the base setup there is no manager to use, so the rest is
        // skipped.
        if (HasFatalFailure())
            return;
        // Links the page asks to open are recorded instead of launched; returning true reports
        // them as opened.
        UrlLaunchHooks::install({.opener = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        }});
        // The save dialog is replaced by a recorder of the suggested name that answers with no
        // target.
        saveTarget = [this](QString suggested) -> QCoro::Task<std::optional<QString>> {
            suggestions << suggested;
            co_return std::nullopt;
        };
        window = openConsoleOnly();
        ASSERT_TRUE(window);
        // The page bridge gets a device address although no connection was made.
        wm().pageBridge().setChannelIp(QStringLiteral("127.0.0.1"));
    }
    void TearDown() override {
        // An empty hook set restores the default opener for later cases.
        UrlLaunchHooks::install({});
        RemoteTest::TearDown();
    }

    QPointer<WebViewWindow> window;
    QStringList opened;
    QStringList suggestions;
};

TEST_F(RemoteMessages, EachMessageReachesItsAction) {
    // No direct path comes up: the page load's status stays false however
    // fast the control-channel worker runs.
    worker().directPath = false;
    struct Case {
        const char* name;
        QString message; // JavaScript expression posted by the page
        std::function<bool()> done;
    };
    // Each message is a JavaScript expression: the fullscreen one is an object literal, the others
    // are string literals holding JSON, so both forms are checked.
    const QList<Case> cases = {
        {"fullscreen", R"({"type":"fullscreen","payload":true})",
         [&] { return window->isMaximized(); }},
        {"web link", R"('{"type":"open_window_url","payload":"https://example.com/help?x=1"}')",
         [&] { return opened == QStringList{"https://example.com/help?x=1"}; }},
        {"download and page load in one message",
         R"('{"type":"download_file","payload":{"url":"/f","fileName":"a.zip"},"note":"page_load_finish"}')",
         [&] {
             // A single message both starts a download, whose suggested name is recorded, and,
             // through its note field, reports the page load with a false direct-path status.
             return suggestions == QStringList{"a.zip"} &&
                    logContains("-------- page_load_finish---P2P---false-") &&
                    logContains("-------- setP2PStatusToJavaScript -------false--");
         }},
        {"waiting page", R"('load_waiting_page')",
         [&] { return documentTitle(window) == QStringLiteral("Waiting"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, in order; the waiting page comes last because it replaces
        // the page.
        postFromPage(window, c.message);
        EXPECT_TRUE(waitUntil(c.done, 10000));
    }
}

TEST_F(RemoteMessages, WhatMustNotActDoesNot) {
    // Each must be ignored: a type named only in an extra field, javascript: and file: links, text
    // that is not JSON, a type with no action, and a link message without a payload.
    const QStringList messages = {
        R"('{"type":"upload_file","payload":{"url":"/f","fileName":"b.zip"},"x":"download_file"}')",
        R"('{"type":"open_window_url","payload":"javascript:void 0"}')",
        R"('{"type":"open_window_url","payload":"file:///etc/passwd"}')",
        R"('fullscreen, but not JSON')",
        R"('{"type":"cancel_upload"}')",
        R"('{"type":"open_window_url"}')",
    };
    for (const QString& m : messages)
        postFromPage(window, m);
    // A marker after them: once it acted, the others have been handled.
    postFromPage(window, R"('{"type":"open_window_url","payload":"http://example.com/"}')");
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 10000));
    // Only the marker's link was opened; nothing was saved or maximized, and the console is still
    // up.
    EXPECT_EQ(opened, QStringList{"http://example.com/"});
    EXPECT_TRUE(suggestions.isEmpty());
    EXPECT_FALSE(window->isMaximized());
    EXPECT_TRUE(wm().webview());
}

TEST_F(RemoteMessages, LoginSuccessStoresTheLastUsableCookie) {
    // A device page that sets the cookie its path names, one page at a time
    // so they arrive in this order.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                const QByteArray request = socket->readAll();
                // The request line's path without its leading slash: GET /c=first-token gives
                // c=first-token, so the name is c and the value first-token.
                const QByteArray path = request.split(' ').value(1).mid(1);
                const QByteArray name = path.split('=').value(0);
                const QByteArray value = path.split('=').value(1);
                // Only the pages set a cookie, not the engine's icon request.
                if (!path.contains('=')) {
                    socket->write("HTTP/1.1 404 Not Found\r\nConnection: close\r\n"
                                  "Content-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                    return;
                }
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                              "Cache-Control: no-store\r\nConnection: close\r\n"
                              "Set-Cookie: " +
                              name + "=" + value +
                              "; Path=/\r\n"
                              "Content-Length: 13\r\n\r\n<p>device</p>");
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    // Four cookies set in this order, a holding the text null and b empty; the stored token must
    // be d's value.
    const QList<std::pair<QByteArray, QByteArray>> cookies = {
        {"a", "null"}, {"b", ""}, {"c", "first-token"}, {"d", "second-token"}};
    for (const auto& [name, value] : cookies) {
        window->launch(base + QString::fromLatin1(name + "=" + value));
        ASSERT_TRUE(waitUntil(
            [&, name = name] {
                for (const QNetworkCookie& c : window->allCookies())
                    if (c.name() == name)
                        return true;
                return false;
            },
            10000))
            << name.toStdString();
    }
    QStringList names;
    for (const QNetworkCookie& c : window->allCookies())
        names << QString::fromLatin1(c.name());
    // All four cookies are kept, including the null and the empty one.
    ASSERT_EQ(window->allCookies().size(), 4) << names.join(u' ').toStdString();
    // An answer of the page it replaced is lost (the evaluation waits its
    // own 10 s for it): the wait outlasts a few of them.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Polls until the last page is complete and its bridge exists, so the posted message
            // is not lost with a page being replaced.
            return evalInPage(window, "document.readyState === 'complete' && "
                                      "!!(window.chrome && window.chrome.webview)")
                .toBool();
        },
        30000));
    // login_success reads the cookies at that moment and stores the last usable value.
    postFromPage(window, R"('{"type":"login_success"}')");
    EXPECT_TRUE(waitUntil([] { return StorageTool::deviceToken() == "second-token"; }, 10000));
}

// A device page that sets its token cookie and posts "login_success" in the
// same script (once its bridge is up, so the message goes at once): the
// message is handled with the cookie the page has just set, never with the
// one before it, every time.
TEST_F(RemoteMessages, LoginSuccessRightAfterTheCookieStoresTheNewToken) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                const QByteArray path = socket->readAll().split(' ').value(1);
                // Everything after token= is the token: /login?token=token-7 gives token-7. Other
                // paths, such as the icon request, get a 404 with an empty body.
                const QByteArray token = path.mid(path.indexOf("token=") + 6);
                const QByteArray page =
                    path.startsWith("/login?token=")
                        ? "<script>setTimeout(function () {"
                          "  document.cookie = 'auth_token=" +
                              token +
                              "; path=/';"
                              "  window.chrome.webview.postMessage('{\"type\":\"login_success\"}');"
                              "}, 100);</script>"
                        : QByteArray();
                socket->write(
                    (page.isEmpty() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                    QByteArray("Content-Type: text/html\r\nCache-Control: no-store\r\n"
                               "Connection: close\r\nContent-Length: ") +
                    QByteArray::number(page.size()) + "\r\n\r\n" + page);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    const QString base =
        QStringLiteral("http://127.0.0.1:%1/login?token=").arg(server.serverPort());
    // Twenty rounds with a new token each: if the handler read the previous cookie, it would store
    // the previous round's token and the wait would time out.
    for (int run = 1; run <= 20; ++run) {
        SCOPED_TRACE(run);
        const QString token = QStringLiteral("token-%1").arg(run);
        window->launch(base + token);
        ASSERT_TRUE(waitUntil([&] { return StorageTool::deviceToken() == token; }, 10000))
            << "stored: " << StorageTool::deviceToken().value_or("(none)").toStdString();
    }
}

// With the program's own chooser the console process is asked for the
// target (its dialog shows in front of the window); the window closing while
// it is open answers the ask, and the download ends without a request.
TEST_F(RemoteMessages, TheSaveDialogIsTheConsoleProcessesAndEndsWithItsWindow) {
    // Clearing saveTarget takes the test's recorder out of the save dialog's place.
    saveTarget = nullptr;
    TestFileServer server;
    ASSERT_TRUE(server.start());
    wm().pageBridge().setChannelIp(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    // The outer optional stays empty until the callback runs; the inner one is empty when no
    // target was chosen.
    std::optional<std::optional<QString>> answer;
    // The ask is started before the download message, so a choice is pending when the window
    // closes.
    window->chooseSaveTarget(QStringLiteral("a.zip"),
                             [&](const std::optional<QString>& target) { answer = target; });
    postFromPage(window, R"('{"type":"download_file","payload":{"url":"/f","fileName":"b.zip"}}')");
    closeAsUser(window);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 20000));
    // The close answered the ask with no target.
    EXPECT_FALSE(*answer);
    ASSERT_TRUE(
        waitUntil([&] { return !wm().webview() && !wm().teardown().isCleaningUp(); }, 20000));
    // No file request reached the server, and no download client remains.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(wm().downloadClient());
}

TEST_F(RemoteMessages, CancelActionTearsTheConsoleDownWithTheBye) {
    postFromPage(window, R"('{"type":"cancel_action"}')");
    EXPECT_TRUE(waitUntil([&] { return !window && !wm().webview(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return count(kDisconnect) == 1; }, 10000));
    // The direct-path status is false after the teardown.
    EXPECT_FALSE(wm().lastP2pStatus());
}

TEST_F(RemoteMessages, OpenWebtermOpensTheTerminalOnTheDeviceAddress) {
    postFromPage(window, R"('{"type":"open_webterm"}')");
    QPointer<WebViewWindow> terminal;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The terminal is any open window other than the console.
            for (const auto& w : WebViewWindow::openWindows())
                if (w && w != window)
                    terminal = w;
            return bool(terminal);
        },
        10000));
    ASSERT_TRUE(waitUntil([&] { return terminal && terminal->isVisible(); }, 20000));
    EXPECT_EQ(terminal->windowTitle(), S::current().device_kvmTernminal());
    EXPECT_EQ(terminal->size(), QSize(800, 600));
    EXPECT_EQ(terminal->userDataFolder(), Paths::appDataDir() + "/KVMTerminal/WebView2Data");
    // Both windows share one console process; each keeps its own profile.
    EXPECT_EQ(terminal->processId(), window->processId());
    // The user agents differ in their suffix, one per window's own profile.
    EXPECT_TRUE(pageText(terminal, "navigator.userAgent").endsWith(" Terminal/1.0.0"));
    EXPECT_TRUE(pageText(window, "navigator.userAgent").endsWith(" Tessaro/1.0.0"));
    // The terminal URL carries the stored token as authToken on the device's address.
    EXPECT_TRUE(waitUntil(
        [&] { return terminal->url() == "https://127.0.0.1/webterm/?authToken=" + kDeviceToken; }));
    // The teardown closes the terminal with the console.
    QCoro::waitFor(wm().cleanup(false));
    EXPECT_TRUE(waitUntil([&] { return !terminal && !window; }, 10000));
}

// --- downloads ---------------------------------------------------------------------

class RemoteDownload : public RemoteMessages {
protected:
    void SetUp() override {
        RemoteMessages::SetUp();
        if (HasFatalFailure())
            return;
        // The device's certificate is trusted through the test's own CA.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // The default SSL configuration is global, so the CA added here is trusted by the download
        // client too.
        ssl.addCaCertificates(
            QSslCertificate::fromPath(QStringLiteral(TESSARO_DEV_PKI_DIR "/ca.pem"), QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(ssl);
        ASSERT_TRUE(server.start());
        // The downloads folder is emptied and recreated, so folderEntries sees only this case's
        // files.
        QDir folder(QFileInfo(target).absolutePath());
        ASSERT_TRUE(folder.removeRecursively() && folder.mkpath(QStringLiteral(".")));
        // The device address with the server's port sends the download URLs to the test server.
        wm().pageBridge().setChannelIp(QStringLiteral("127.0.0.1:%1").arg(server.port()));
        saveTarget = [this](QString suggested) -> QCoro::Task<std::optional<QString>> {
            suggestions << suggested;
            co_return QString(target); // a copy: the member stays
        };
    }

    // A fixed pattern, i * 31 mod 251, so a missing or misplaced chunk changes the content; bytes
    // 0 to 3 are 0, 31, 62, 93.
    static QByteArray bytes(qint64 size) {
        QByteArray b(size, '\0');
        for (qint64 i = 0; i < size; ++i)
            b[i] = char(i * 31 % 251);
        return b;
    }
    QString overlay(const QString& id) {
        return pageText(window, QStringLiteral("(function(){var e=document.getElementById('%1');"
                                               "return e ? (e.style.width || e.textContent) : "
                                               "'<none>';})()")
                                    .arg(id));
    }
    // Wraps the payload into a JavaScript string literal holding a download_file message, as the
    // page would post it.
    static QString downloadMessage(const QString& payload) {
        return QStringLiteral("'") + R"({"type":"download_file","payload":)" + payload +
               QStringLiteral("}'");
    }

    // Everything in the target's folder.
    QStringList folderEntries() const {
        // Hidden entries are included, so any temporary file left beside the target is seen.
        return QDir(QFileInfo(target).absolutePath())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    TestFileServer server;
    QString target = testsupport::scratchRoot() + QStringLiteral("/downloads/saved.bin");
};

TEST_F(RemoteDownload, ASmallFileShowsAHundredAtOnceAndIsSaved) {
    // 4 MiB sent whole, after which the route closes the connection.
    const QByteArray body = bytes(4 * 1024 * 1024);
    server.addRoute("/files/small.bin", {200, body});
    // An existing file at the target is replaced by the download.
    testsupport::writeFile(target, "old contents");
    postFromPage(window, downloadMessage(R"({"url":"/files/small.bin","fileName":"small.bin"})"));
    ASSERT_TRUE(
        waitUntil([&] { return overlay("download-status") == "Download completed!"; }, 20000))
        << overlay("download-status").toStdString();
    EXPECT_EQ(overlay("download-speed"), "Document saved");
    EXPECT_EQ(overlay("download-progress-bar"), "100%");
    EXPECT_EQ(testsupport::readFile(target), body);
    EXPECT_EQ(suggestions, QStringList{"small.bin"});

    ASSERT_EQ(server.requests().size(), 1);
    const TestFileServer::Request& r = server.requests().first();
    EXPECT_EQ(r.method, "GET");
    // The download request carries the stored token as the auth_token cookie.
    EXPECT_EQ(r.headers.value("cookie"), "auth_token=" + kDeviceToken.toUtf8());
    EXPECT_EQ(r.headers.value("user-agent"), "Tessaro/1.0.0");
    EXPECT_EQ(r.headers.value("accept"), "*/*");
    // The client is released once the download has completed.
    EXPECT_TRUE(waitUntil([&] { return !wm().downloadClient(); }));
}

TEST_F(RemoteDownload, ALargeFileReportsProgressAndCancelRemovesTheBox) {
    const QByteArray body = bytes(10 * 1024 * 1024);
    // Announces 10 MiB, sends 2 MiB and holds the connection open, so progress stops at 2 / 10 =
    // 20%.
    server.addRoute("/files/large.bin", {200, body, body.size(), 2 * 1024 * 1024});
    postFromPage(window, downloadMessage(R"({"url":"/files/large.bin","fileName":"large.bin"})"));
    ASSERT_TRUE(
        waitUntil([&] { return overlay("download-status") == "Download progress: 20%"; }, 20000))
        << overlay("download-status").toStdString();
    EXPECT_EQ(overlay("download-progress-bar"), "20%");
    EXPECT_TRUE(overlay("download-speed").endsWith(" MB/s"));
    ASSERT_TRUE(wm().downloadClient());

    evalInPage(window, "document.getElementById('download-cancel').click()");
    // The page's cancel handler removes the box before the click's evaluation returns.
    EXPECT_EQ(overlay("download-progress"), "<none>");
    ASSERT_TRUE(waitUntil([&] { return !wm().downloadClient(); }, 10000));
    // The failure's script went to the page before the client was let go, and
    // the page runs scripts in order.
    // The failure found no box; no part of the download is left behind.
    EXPECT_EQ(overlay("download-progress"), "<none>");
    // Cancelling leaves nothing in the folder, not even a partial file.
    EXPECT_EQ(folderEntries(), QStringList());
}

// A download that does not complete leaves the file it was to replace as it
// was, and nothing of its own beside it.
TEST_F(RemoteDownload, AFailedDownloadKeepsTheFileItWasToReplace) {
    const QByteArray body = bytes(6 * 1024 * 1024);
    // 6 MiB announced, 2 MiB sent and held: progress stops at 2 / 6 = 33%, where the case cancels.
    server.addRoute("/files/held.bin", {200, body, body.size(), 2 * 1024 * 1024});
    // 1 MiB sent, then the connection is cut in the middle of the body.
    server.addRoute("/files/cut.bin", {200, body, body.size(), 1024 * 1024, true});
    struct Case {
        const char* name;
        QString path;
        bool cancel;
    };
    const QList<Case> cases = {
        {"not found", "/files/missing", false},
        {"cancelled half-way", "/files/held.bin", true},
        {"connection cut", "/files/cut.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testsupport::writeFile(target, "the user's own file"));
        postFromPage(window, downloadMessage(
                                 QStringLiteral(R"({"url":"%1","fileName":"f.bin"})").arg(c.path)));
        // Waiting for the client to exist first means its release below follows this whole
        // download.
        ASSERT_TRUE(waitUntil([&] { return bool(wm().downloadClient()); }, 20000));
        if (c.cancel) {
            ASSERT_TRUE(waitUntil(
                [&] { return overlay("download-status") == "Download progress: 33%"; }, 20000))
                << overlay("download-status").toStdString();
            evalInPage(window, "document.getElementById('download-cancel').click()");
        }
        ASSERT_TRUE(waitUntil([&] { return !wm().downloadClient(); }, 20000));
        EXPECT_EQ(testsupport::readFile(target), QByteArray("the user's own file"));
        EXPECT_EQ(folderEntries(), QStringList{"saved.bin"});
        // Removes the overlay box, if present, so the next case starts without it.
        evalInPage(window, "var b = document.getElementById('download-progress');"
                           "if (b) b.remove();");
    }
}

TEST_F(RemoteDownload, FailuresShowInTheOverlay) {
    struct Case {
        const char* name;
        QString payload;
        QString suggestion;
        QString error;
        int requests;
    };
    // Without a fileName a fixed default name is suggested. A url beginning with @ is refused
    // without a request, after the name was asked for.
    const QList<Case> cases = {
        {"not found, no file name", R"({"url":"/files/missing"})", "tessaro_device_log.zip",
         "HTTP 404", 1},
        {"a path off the device", R"({"url":"@example.com/x","fileName":"x.bin"})", "x.bin",
         "not a download address of the device", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts requests from here, so each case sees only its own.
        const qsizetype before = server.requests().size();
        suggestions.clear();
        postFromPage(window, downloadMessage(c.payload));
        ASSERT_TRUE(
            waitUntil([&] { return overlay("download-status") == "Download Error"; }, 20000));
        EXPECT_EQ(overlay("download-speed"), c.error);
        EXPECT_EQ(suggestions, QStringList{c.suggestion});
        EXPECT_EQ(server.requests().size() - before, c.requests);
        evalInPage(window, "document.getElementById('download-progress').remove()");
    }
}

TEST_F(RemoteMessages, AConsolePageThatFailsToLoadIsReplacedByTheWaitingPage) {
    // Nothing listens there: the web engine's error page comes up.
    wm().pageBridge().navigateToFinalUrl(QStringLiteral("https://127.0.0.1:1/#/?id=x&viewType=0"));
    EXPECT_TRUE(
        waitUntil([&] { return documentTitle(window) == QStringLiteral("Waiting"); }, 20000))
        << documentTitle(window).toStdString();
    // Every document loaded by navigation reports its load.
    EXPECT_TRUE(logContains("-------- page_load_finish---P2P---false-"));
}
