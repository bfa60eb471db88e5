#include "app/App.h"

#include "app/AppTheme.h"
#include "app/AppWindow.h"
#include "app/LogLayer.h"
#include "app/QtTranslations.h"
#include "app/SplashPage.h"
#include "app/TapUnfocus.h"
#include "core/config/AppEnvConfig.h"
#include "core/device/DesktopInfoUtil.h"
#include "core/process/Console.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/StorageTool.h"
#include "desktop/AppExit.h"
#include "desktop/LogMask.h"
#include "desktop/WindowUtil.h"
#include "l10n/S.h"
#include "state/AppSettingProvider.h"
#include "state/LogProvider.h"
#include "tunnel/GrpcServerApi.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIOverlayHost.h"
#include "uikit/overlay/UIToast.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QTimer>

namespace {
constexpr int kReleaseChannelIndex = 4; // cnrelease, stored at every start
} // namespace

bool App::startsSignedIn() {
    return AppGlobalData::cloudToken().has_value() && AppGlobalData::cloudPwd().has_value();
}

App::App(bool signedIn, QObject* parent) : QObject(parent), window_(std::make_unique<AppWindow>()) {
    // Before the splash page's update check and anything else reads it.
    StorageTool::saveChannelTypeIndex(kReleaseChannelIndex);
    connect(window_.get(), &AppWindow::closeRequested, this, &App::onWindowClose);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] {
        printConsoleLine(QStringLiteral("--------------------- 当前页面即将退出======"));
    });
    WindowUtil::instance().setWindow(window_.get());

    AppTheme::apply();
    // Built in the system language, rebuilt as soon as the stored setting is in.
    connect(&AppSettingProvider::provider(), &AppSettingProvider::changed, this, &App::applyLocale);
    applyLocale();
    // Created with the root, before the splash page resets its preference.
    LogProvider::provider();

    host_ = new UIOverlayHost;
    UIOverlayHost::setPrimary(host_);
    window_->setContent(host_);
    navigator_ = new UINavigator(
        []() -> QWidget* { return new SplashPage; }, UIRouteSettings{kSplashRouteName, {}},
        {.key = &UIRouter::navigatorKey(), .observers = {UIRouter::observer()}});
    host_->setContent(new UIMessageContainer(&maskCtr(), navigator_));
    UIToast::installUserNotice();
    logLayer_ = std::make_unique<LogLayer>(host_);
    tapUnfocus_ = std::make_unique<TapUnfocus>(window_.get());
    // Shown once it has its content.
    WindowUtil::instance().applyStartOptions(signedIn);

    // Device facts are read in the background of the first frames.
    QTimer::singleShot(0, this, [] { DesktopInfoUtil::loadInfo(); });
}

App::~App() {
    tapUnfocus_.reset();
    logLayer_.reset();
    if (WindowUtil::instance().window() == window_.get())
        WindowUtil::instance().setWindow(nullptr);
}

void App::applyLocale() {
    // None: the system's language decides between the supported ones.
    const std::optional<QLocale> locale = AppSettingProvider::provider().locale();
    const QString name = locale ? locale->name() : AppEnvConfig::language();
    const QString before = S::currentLocale();
    S::load(name);
    if (S::currentLocale() == before)
        return;
    QLocale::setDefault(QLocale(name));
    QtTranslations::apply(S::currentLocale());
    // Every page reads its texts again in the new language.
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* w : tops) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &change);
    }
}

void App::onWindowClose() {
    if (_isQuitDialogShowing || quitting_ || !navigator_)
        return;
    _isQuitDialogShowing = true;
    QPointer<App> self(this);
    const S& s = S::current();
    UIDialog::showDeskAlertDiaLog(UIRouter::rcontext(), s.base_cancel(), s.account_quitTip(),
                                  s.account_quit(),
                                  [self] {
                                      if (!self)
                                          return;
                                      self->_isQuitDialogShowing = false;
                                      self->quit();
                                  },
                                  s.account_quit(),
                                  {.cancelCallBack =
                                       [self] {
                                           if (self)
                                               self->_isQuitDialogShowing = false;
                                       },
                                   .isWanring = true});
    quitDialog_ = navigator_->topRoute();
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
    if (quitDialog_ && _isQuitDialogShowing)
        quitDialog_->close();
    _isQuitDialogShowing = false;
    // The console's teardown (in the sign-out) stops its gRPC server after
    // the workers and with the stop notice; a server still left then stops
    // as the signal asks.
    AppExit::signOutAndExit(window_.get(), false, [] { grpc_server::onProcessSignal(); });
}

void App::onHandOver() {
    if (quitting_)
        return;
    printConsoleLine(QStringLiteral("instance hand-over received"));
    WindowUtil::instance().bringToFront();
}
