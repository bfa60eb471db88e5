#include "App.h"

#include "AppExit.h"
#include "AppWindow.h"
#include "QuitConfirm.h"
#include "WindowUtil.h"
#include "device/DesktopInfoUtil.h"
#include "process/Console.h"
#include "storage/AppGlobalData.h"
#include "storage/StorageTool.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
constexpr int kReleaseChannelIndex = 4; // cnrelease, stored at every start
}

bool App::startsSignedIn() {
    return AppGlobalData::cloudToken.has_value() && AppGlobalData::cloudPwd.has_value();
}

App::App(bool signedIn, QObject* parent) : QObject(parent), window_(std::make_unique<AppWindow>()) {
    connect(window_.get(), &AppWindow::closeRequested, this, &App::onWindowClose);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] {
        printConsoleLine(QStringLiteral("--------------------- 当前页面即将退出======"));
    });
    WindowUtil::instance().setWindow(window_.get());
    WindowUtil::instance().applyStartOptions(signedIn);

    // Device facts are read in the background of the first frames.
    QTimer::singleShot(0, this, [] { DesktopInfoUtil::loadInfo(); });
    StorageTool::saveChannelTypeIndex(kReleaseChannelIndex);
}

App::~App() {
    if (WindowUtil::instance().window() == window_.get())
        WindowUtil::instance().setWindow(nullptr);
}

void App::onWindowClose() {
    if (_isQuitDialogShowing || quitting_)
        return;
    _isQuitDialogShowing = true;
    quitConfirm_ = new QuitConfirm(window_.get());
    connect(quitConfirm_, &QuitConfirm::cancelled, this, [this] { _isQuitDialogShowing = false; });
    connect(quitConfirm_, &QuitConfirm::confirmed, this, [this] {
        _isQuitDialogShowing = false;
        quit();
    });
}

QCoro::Task<> App::quit() {
    QPointer<App> self(this);
    quitting_ = true;
    const bool exiting = co_await AppExit::signOutAndExit(window_.get(), true);
    if (self && !exiting)
        quitting_ = false; // the user may ask to close again
}

void App::handleAppExit() {
    if (exitingOnSignal_)
        return;
    exitingOnSignal_ = true;
    quitting_ = true;
    if (quitConfirm_)
        quitConfirm_->close();
    _isQuitDialogShowing = false;
    AppExit::signOutAndExit(window_.get(), false);
}

void App::onHandOver() {
    if (quitting_)
        return;
    printConsoleLine(QStringLiteral("instance hand-over received"));
    WindowUtil::instance().bringToFront();
}
