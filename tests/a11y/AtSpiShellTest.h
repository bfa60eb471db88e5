#pragma once

#include "base/ServiceHost.h"
#include "remote/WebViewManager.h"
#include "remote/WebViewWindow.h"
#include "tests/a11y/A11yShellTest.h"
#include "tests/support/TestSupport.h"
#include "tunnel/GrpcServer.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/WireGuardUtil.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <functional>
#include <memory>
#include <utility>

namespace a11ytest {

inline const QString kPython = QStringLiteral("/usr/bin/python3");

// The arguments of a reader script of this folder: it reads this process or,
// with "child:", a process it started, for up to `seconds`.
inline QStringList readerArgs(const char* script, const QString& target, const QString& seconds) {
    return {QStringLiteral(TESSARO_SOURCE_DIR "/tests/a11y/") + QLatin1String(script),
            target.isEmpty() ? QString::number(QCoreApplication::applicationPid()) : target,
            seconds};
}

// A reader script in another process that answers in lines: "ready" once it
// listens, then one JSON object a line, each handed to `onLine` as it is taken.
class ReaderProcess {
public:
    explicit ReaderProcess(std::function<void(const QJsonObject&)> onLine)
        : _onLine(std::move(onLine)) {}
    ~ReaderProcess() {
        _p.closeWriteChannel();
        if (!testsupport::waitUntil([&] { return ended(); }, 10000))
            _p.kill();
        _p.waitForFinished(2000);
    }
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    void start(const char* script, const QString& target, const QString& seconds) {
        run(readerArgs(script, target, seconds));
    }
    // A script with arguments of its own.
    void run(const QStringList& arguments) { _p.start(kPython, arguments); }
    // Takes the lines written so far.
    void take() {
        _pending += _p.readAllStandardOutput();
        qsizetype end;
        while ((end = _pending.indexOf('\n')) >= 0) {
            const QByteArray line = _pending.left(end).trimmed();
            _pending.remove(0, end + 1);
            if (line == "ready")
                _ready = true;
            else if (!line.isEmpty())
                _onLine(QJsonDocument::fromJson(line).object());
        }
    }
    bool isReady() const { return _ready; }
    // Whether it listens within `ms`; false at once should it end first.
    bool waitReady(int ms) {
        return testsupport::waitUntil(
                   [&] {
                       take();
                       return _ready || ended();
                   },
                   ms) &&
               _ready;
    }
    bool ended() const { return _p.state() == QProcess::NotRunning; }
    int exitCode() const { return _p.exitCode(); }
    void write(const QByteArray& line) { _p.write(line); }
    // The reader ends once its input closes.
    void closeInput() { _p.closeWriteChannel(); }
    QString errors() { return QString::fromUtf8(_p.readAllStandardError()); }

private:
    QProcess _p;
    QByteArray _pending;
    bool _ready = false;
    std::function<void(const QJsonObject&)> _onLine;
};

// The shell read over AT-SPI: skipped, with the reason, without an X display,
// a session bus of its own or pyatspi.
class AtSpiShellTest : public A11yShellTest {
protected:
    void SetUp() override {
        const QString missing = missingTools();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ShellTest::SetUp();
    }
    void TearDown() override {
        if (!missingTools().isEmpty())
            return;
        ShellTest::TearDown();
        // A console's start leaves its gRPC server serving (no tunnel comes):
        // it stops here, so its host ends by itself, with its sanitizer
        // report read, not killed by the end of the case's services.
        if (const std::shared_ptr<GrpcServer> server = grpc_server::currentServer()) {
            QCoro::waitFor(grpc_server::stopGrpcServer());
            QCoro::waitFor(server->stop());
        }
    }

    // A console started from now on stays on its connecting page: no tunnel
    // comes.
    static void consolesWithoutATunnel() {
        WireGuardUtil::instance().wireGuard().setServiceSocket(testsupport::scratchRoot() +
                                                               "/no-tunnel-service");
        WebViewManager::Options options;
        options.timings.retryWindowMs = 60000;
        options.timings.windowOpenDelayMs = 10;
        ServiceHost::current().make<WebViewManager>(options);
    }
    // Signed in, the first device's console opened from the grid; it stays
    // on its connecting page.
    void openAConsole() {
        consolesWithoutATunnel();
        DeskTabPage* desk = startSignedIn();
        HomePage* grid = gridWithCards(desk);
        ASSERT_TRUE(grid);
        grid->remoteControlClicked(card(grid, "Office KVM")->device());
        ASSERT_TRUE(
            testsupport::waitUntil([] { return !WebViewWindow::openWindows().isEmpty(); }, 15000));
    }

    static QString missingTools() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return QStringLiteral("needs an X display for Qt's AT-SPI bridge (run under xvfb-run)");
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return QStringLiteral("needs a session bus of its own (run under dbus-run-session)");
        if (!QFileInfo(kPython).isExecutable())
            return QStringLiteral("needs /usr/bin/python3 with python3-pyatspi");
        static const QString pyatspi = [] {
            QProcess probe;
            probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
            if (!testsupport::waitUntil([&] { return probe.state() == QProcess::NotRunning; },
                                        30000)) {
                probe.kill();
                probe.waitForFinished();
                return QStringLiteral("the pyatspi probe did not end");
            }
            return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0
                       ? QString()
                       : QStringLiteral("needs python3-pyatspi (and at-spi2-core)");
        }();
        return pyatspi;
    }
};

} // namespace a11ytest
