// The program itself, started as a user starts it (its own main, the same
// libraries and nothing more), pointed at a bench cloud and a scratch root.
// Prints "shown" once its first frame is out and "grid" once the device cards
// are there.
#include "app/AppMain.h"
#include "cloud/http/KvmDio.h"
#include "core/Paths.h"
#include "core/device/DesktopInfoUtil.h"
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
    Paths::setRootForTesting(root);
    DesktopInfoUtil::setSourceFilesForTesting(root + "/hostname", root + "/machine-id");
    return appMain(argc, argv, [cloud] {
        KvmDioOptions::install({.baseUrl = cloud, .networkCheck = [] { return true; }});
    });
}
