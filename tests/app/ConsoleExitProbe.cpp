// The program as it ships (the same entry, the same exit paths), pointed at a
// test's cloud simulator and tunnel-service stand-in (and a gRPC host
// stand-in, when one is given), with a hand that opens a
// console: once the device grid shows device 20001 its Remote Control is
// pressed.  A line "quit" on standard input asks to close the window and
// confirms Quit in the dialog.  What happens is reported on standard output.
#include "app/AppMain.h"
#include "cloud/http/KvmDio.h"
#include "core/PathsOptions.h"
#include "device/DeviceCard.h"
#include "device/HomePage.h"
#include "remote/WebViewWindow.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/WireGuardUtil.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/widgets/UIButton.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsEffect>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

void report(const char* line) {
    std::printf("probe: %s\n", line);
    std::fflush(stdout);
}

template <typename T> T* visibleWidget() {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (T* w : top->findChildren<T*>())
            if (w->isVisible())
                return w;
    return nullptr;
}

bool pressRemoteControl() {
    HomePage* home = visibleWidget<HomePage>();
    if (!home)
        return false;
    for (DeviceCard* card : home->cards()) {
        if (card->device().id == QStringLiteral("20001")) {
            home->remoteControlClicked(card->device());
            report("remote control pressed");
            return true;
        }
    }
    return false;
}

// Closes the main window as the user does, then confirms the dialog.
void quitThroughTheDialog() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits("AppWindow"))
            top->close();
    auto* confirm = new QTimer(qApp);
    QObject::connect(confirm, &QTimer::timeout, confirm, [confirm] {
        UIButton* button = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* b : top->findChildren<UIButton*>(QStringLiteral("UIAlertConfirm")))
                if (b->isVisible())
                    button = b;
        // Clicked once the dialog's fade-in has ended: it takes clicks then.
        const UIRoute* route = button ? UIRoute::of(button) : nullptr;
        if (!route || !route->host() || route->host()->graphicsEffect())
            return;
        confirm->stop();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        report("quit confirmed");
    });
    confirm->start(50);
}

void drive() {
    KvmDioOptions::install({.baseUrl = qEnvironmentVariable("TESSARO_PROBE_CLOUD"),
                            .networkCheck = [] { return true; }});
    grpc_server::setListenPort(0);
    WireGuardUtil::instance().wireGuard().setServiceSocket(
        qEnvironmentVariable("TESSARO_PROBE_TUNNEL_SERVICE"));
    // A stand-in gRPC host, when the test gives one.
    if (qEnvironmentVariableIsSet("TESSARO_PROBE_HELPERS")) {
        PathsOptions paths = PathsOptions::current();
        paths.helperProgramDir = qEnvironmentVariable("TESSARO_PROBE_HELPERS");
        PathsOptions::install(std::move(paths));
    }

    auto* watch = new QTimer(qApp);
    QObject::connect(watch, &QTimer::timeout, watch, [] {
        static bool pressed = false;
        static bool consoleSeen = false;
        static bool tunnelSeen = false;
        if (!pressed)
            pressed = pressRemoteControl();
        if (!consoleSeen && !WebViewWindow::openWindows().isEmpty()) {
            consoleSeen = true;
            report("console open");
        }
        if (!tunnelSeen && WireGuardUtil::instance().wireGuard().stage() == "connected") {
            tunnelSeen = true;
            report("tunnel up");
        }
    });
    watch->start(50);

    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(input, &QSocketNotifier::activated, input, [input] {
        char buffer[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        if (QByteArray(buffer, int(n)).contains("quit"))
            quitThroughTheDialog();
    });

    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
        std::printf("probe: windows at exit %d\n", int(WebViewWindow::openWindows().size()));
        std::fflush(stdout);
    });
}

void scheduleDrive() {
    QTimer::singleShot(0, qApp, drive);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(scheduleDrive)

int main(int argc, char** argv) {
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return appMain(argc, argv);
}
