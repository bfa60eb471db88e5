// The program itself, started as a user starts it (its own main, the same
// libraries and nothing more), pointed at a bench cloud and a scratch root.
// Prints "shown" once its first frame is out and "grid" once the device cards
// are there.
#include "app/AppMain.h"
#include "cloud/http/KvmDio.h"
#include "core/Paths.h"
#include "core/PathsOptions.h"
#include "core/device/DesktopInfoSources.h"
#include "device/HomePage.h"
#include "tests/lab/bench/FirstFrame.h"
#include "uikit/nav/UINavigator.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

// Runs as the application object is made, before the program's own start.
void watchStart() {
    benchframe::watchFirstFrame();
    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (HomePage* home : top->findChildren<HomePage*>()) {
                if (home->isVisible() && !home->cards().isEmpty()) {
                    benchframe::say("grid");
                    poll->stop();
                    return;
                }
            }
        }
    });
    poll->start(1);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchStart)

int main(int argc, char** argv) {
    const QString root = qEnvironmentVariable("TESSARO_BENCH_ROOT");
    const QString cloud = qEnvironmentVariable("TESSARO_BENCH_CLOUD");
    if (root.isEmpty() || cloud.isEmpty()) {
        std::fprintf(stderr, "started by lab_bench (TESSARO_BENCH_ROOT, TESSARO_BENCH_CLOUD)\n");
        return 2;
    }
    return appMain(argc, argv, [root, cloud] {
        Paths::ensureDir(root + QStringLiteral("/run"));
        Paths::ensureDir(root + QStringLiteral("/tmp"));
        PathsOptions::install({.root = root});
        DesktopInfoSources::install(
            {.hostnameFile = root + "/hostname", .machineIdFile = root + "/machine-id"});
        KvmDioOptions::install({.baseUrl = cloud, .networkCheck = [] { return true; }});
    });
}
