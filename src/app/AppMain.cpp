#include "app/AppMain.h"

#include "app/App.h"
#include "app/AppComposition.h"
#include "base/ServiceHost.h"
#include "core/log/LogData.h"
#include "core/process/Console.h"
#include "core/process/SignalWatcher.h"
#include "core/process/SingleInstanceGuard.h"
#include "core/process/TitleBarMode.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/StorageTool.h"
#include "desktop/AppExit.h"

#include <QApplication>
#include <QWidget>
#include <csignal>

namespace {
QString describeArguments(const QStringList& arguments) {
    return QStringLiteral("[") + arguments.join(QStringLiteral(", ")) + QStringLiteral("]");
}
} // namespace

void composeProgram(ServiceHost& services, const std::function<void()>& adjust) {
    if (adjust)
        adjust();
    makeServices(services);
    StorageTool::init();
    AppGlobalData::init();
    composeApplication();
}

int appMain(int argc, char** argv, const std::function<void()>& adjust) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    printConsoleLine(QStringLiteral("args-----") + describeArguments(arguments));

    SignalWatcher::installHandlers({SIGTERM, SIGINT});

    // The console window's title bar is drawn by the web view here: such a
    // process has nothing to do.
    if (TitleBarMode::fromArguments(arguments))
        return 0;

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessaro"));
    // Ties the window to the installed desktop entry (its Wayland app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.veltrix.Tessaro"));
    // The window never closes by itself; only the exit paths end the loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // The services end in the reverse order of their making, after the window and before
    // the application object.
    ServiceHost services;
    composeProgram(services, adjust);

    AppMain main(arguments);
    main.start();
    return app.exec();
}

AppMain::AppMain(QStringList arguments, QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)),
      signals_(std::make_unique<SignalWatcher>()), guard_(std::make_unique<SingleInstanceGuard>()) {
    connect(signals_.get(), &SignalWatcher::signalReceived, this, &AppMain::onSignal);
    connect(guard_.get(), &SingleInstanceGuard::firstInstance, this, &AppMain::onFirstInstance);
    connect(guard_.get(), &SingleInstanceGuard::secondInstance, this, [this] {
        mode_ = Mode::secondInstance;
        AppExit::exitProcess(0);
    });
    connect(guard_.get(), &SingleInstanceGuard::messageRejected, this, [](const QString& reason) {
        LogData::addLog(QStringLiteral("instance message dropped: ") + reason, LogType::other);
    });
}

AppMain::~AppMain() = default;

void AppMain::start() {
    guard_->start(arguments_);
}

void AppMain::onFirstInstance() {
    mode_ = Mode::running;
    if (signalPending_) {
        // Asked to end before the window existed: sign out and go.
        AppExit::signOutAndExit(QPointer<QWidget>(), false);
        return;
    }
    app_ = std::make_unique<App>(App::startsSignedIn());
    connect(guard_.get(), &SingleInstanceGuard::argumentsReceived, app_.get(), &App::onHandOver);
}

void AppMain::onSignal(int signalNumber) {
    Q_UNUSED(signalNumber);
    LogData::addLog(QStringLiteral("-------- handleAppExit ---------"), LogType::other);
    switch (mode_) {
    case Mode::deciding:
        // Until this process knows it is the one instance, the stored sign-in
        // may belong to another process: wait for the decision.
        signalPending_ = true;
        break;
    case Mode::running:
        if (app_)
            app_->handleAppExit();
        break;
    case Mode::secondInstance:
        break;
    }
}
