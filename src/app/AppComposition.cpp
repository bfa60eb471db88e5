#include "app/AppComposition.h"

#include "account/signin/Check2faPage.h"
#include "account/signin/RegistPage.h"
#include "account/signin/ResetPwdPage.h"
#include "app/AppRouteName.h"
#include "app/SplashPage.h"
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "cloud/http/KvmDio.h"
#include "cloud/http/NetworkAccess.h"
#include "cloud/ui/KvmInterceptor.h"
#include "core/PathsOptions.h"
#include "core/crypto/EncryptUtil.h"
#include "core/device/DesktopInfoSources.h"
#include "core/device/DesktopInfoUtil.h"
#include "core/event/KvmEvent.h"
#include "core/log/LogData.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/SpUtil.h"
#include "desktop/AppExit.h"
#include "desktop/WindowUtil.h"
#include "device/detail/DeviceInfoPage.h"
#include "device/discovery/MulticastDnsScan.h"
#include "device/discovery/ScanManager.h"
#include "l10n/MessageRuntime.h"
#include "remote/WebViewManager.h"
#include "settings/AboutDialog.h"
#include "settings/AppVersion.h"
#include "settings/LanguageDialog.h"
#include "state/CloudProvider.h"
#include "state/NetworkProvider.h"
#include "state/Providers.h"
#include "state/StateHolders.h"
#include "tunnel/GrpcServerApi.h"
#include "tunnel/TunnelServiceReaper.h"
#include "tunnel/WireGuardProxy.h"
#include "tunnel/WireGuardUtil.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIModalGuard.h"
#include "uikit/overlay/UIOverlayState.h"

#include <QCoreApplication>

namespace {
// Each part's pending work gets this long to end at the program's end.
constexpr int kEndPendingLimitMs = 3000;
} // namespace

namespace composition {

ShellHooks settingsHooks() {
    return {
        .checkVersion = [] { return AppVersion::checkVersion(); },
        .checkFromUpdateIcon = [] { AppVersion::checkFromUpdateIcon(); },
        .checkForUpdate = [] { AppVersion::checkForUpdate(); },
        .showLanguageDialog = [] { showSettingLanagueDialog(UIRouter::rcontext()); },
        .showAbout = [] { showAboutTessaroDialog(UIRouter::rcontext()); },
        .openLogPage = [] { LogPage::open(); },
    };
}

LogPageHooks logPageHooks() {
    return {.restartHook = [] {
        UIPushOptions options;
        options.clearStack = true;
        UIRouter::pushTo([] { return new SplashPage; }, options);
    }};
}

LoginPageHooks signInHooks() {
    // The sign-in page is the context.
    return {
        .twoStepHandler =
            [](QWidget* context, const LoginTwoStepInfo& step) {
                UIRouter::pushTo(
                    [step] {
                        return new Check2faPage(step.email, step.username, step.info,
                                                step.onVerified);
                    },
                    {.context = context});
            },
        .registerHandler =
            [](QWidget* context, LoginPage::RegisteredAction onRegistered) {
                UIRouter::pushTo([onRegistered] { return new RegistPage(onRegistered); },
                                 {.context = context});
            },
        .resetPasswordHandler =
            [](QWidget* context) {
                UIRouter::pushTo([] { return new ResetPwdPage; }, {.context = context});
            },
    };
}

HomePageHooks deviceHooks(AutoBindDevicePageTimings findDevice) {
    return {
        .deviceInfoHook =
            [](QWidget* context, const QString& id) {
                UIRouter::pushTo([id] { return new DeviceInfoPage(id); }, {.context = context});
            },
        .addDeviceHook =
            [findDevice](QWidget* context) {
                UIRouter::pushTo([findDevice] { return new AutoBindDevicePage(findDevice); },
                                 {.context = context});
            },
    };
}

} // namespace composition

void makeServices(ServiceHost& services) {
    // Each before the ones that use it, to their end.
    // What the composition and a test install, read to the very end: the options, the hooks
    // and the log view's in-memory log.
    PathsOptions::makeIn(services);
    DesktopInfoSources::makeIn(services);
    KvmDioOptions::makeIn(services);
    CloudProviderHooks::makeIn(services);
    ShellHooks::makeIn(services);
    LogPageHooks::makeIn(services);
    LoginPageHooks::makeIn(services);
    HomePageHooks::makeIn(services);
    KvmInterceptorHooks::makeIn(services);
    AppExitHooks::makeIn(services);
    LogData::makeIn(services);
    // The texts; the store, this computer's facts, the at-rest key, the sign-in cache, the
    // event bus; the cloud calls and entry; the state holders, which use all of them.
    services.makeInOrder<l10n::MessageRuntime>();
    services.makeInOrder<SpUtil>();
    DesktopInfoUtil::makeIn(services);
    services.makeInOrder<EncryptUtil>();
    AppGlobalData::makeIn(services);
    services.makeInOrder<KvmEvent>();
    services.makeInOrder<NetworkAccess>();
    services.makeInOrder<Tessaro>();
    Providers::makeIn(services);
    // The window; overlays, toasts and the device scan: the guard outlives the overlays
    // that ask it.
    services.makeInOrder<WindowUtil>();
    services.makeInOrder<UIModalGuard>();
    services.makeInOrder<UIOverlayState>();
    services.makeInOrder<UpdateProgress>();
    services.makeInOrder<MulticastDnsScan>();
    services.makeInOrder<ScanManager>();
    // The tunnel and the console.  The reaper ends after the tunnel control, whose end
    // hands it the tunnel service's connection; the gRPC servers end after it too.
    services.makeInOrder<TunnelServiceReaper>();
    grpc_server::makeIn(services);
    services.makeInOrder<WireGuardUtil>();
    services.makeInOrder<WireGuardProxy>();
    services.makeInOrder<WebViewManager>();
}

void composeApplication() {
    registerStateHolders();
    const StateHolderHooks state = stateHolderHooks();

    CloudProviderHooks::install({
        .windowSwitchHook = [](bool signedIn) -> QCoro::Task<> {
            if (signedIn)
                co_await WindowUtil::instance().switchToMainWindow();
            else
                co_await WindowUtil::instance().switchToLoginWindow();
        },
        .windowOpacityHook =
            [](double opacity) {
                if (QWidget* w = WindowUtil::instance().window())
                    w->setWindowOpacity(opacity);
            },
        .routeHook =
            [](bool signedIn) {
                if (signedIn)
                    AppRouteName::goHomeTab();
                else
                    AppRouteName::goStartPage(true);
            },
        // The account side closes the console without the bye notice (sign-out, quit).
        .closeConsoleHook = []() -> QCoro::Task<> {
            co_await WebViewManager::instance().cleanup(false);
        },
    });

    ShellHooks shell = composition::settingsHooks();
    shell.initTunnel = []() -> QCoro::Task<> {
        WireGuardProxy::instance().wireguardInitialize();
        co_return;
    };
    ShellHooks::install(std::move(shell));
    LogPageHooks::install(composition::logPageHooks());
    LoginPageHooks::install(composition::signInHooks());

    // Remote Control opens the console.
    HomePageHooks devices = composition::deviceHooks();
    devices.remoteControlHook = [](const DeviceInfoM& device) {
        WebViewManager::instance().connectWireGuardAndRemoteControl(device);
    };
    HomePageHooks::install(std::move(devices));

    KvmInterceptorHooks::install({
        .logOutHook = state.logOut,
        // A rejected token closes the console without the bye notice.
        .closeConsoleHook = [] { WebViewManager::instance().cleanup(false); },
        // An expired authorization: the root navigator back to the tab page.
        .popUntilHook = [](const QString&) { UIRouter::popUntil(); },
    });

    AppExitHooks::install({
        .signOutLocally = state.signOutLocally,
        .exitProcess = [](int code) { QCoreApplication::exit(code); },
        // The program's end: the console's, the tunnel's and the holders' waits end, then the
        // cloud requests still in flight, so no work is left suspended.
        .endPendingWork = []() -> QCoro::Task<> {
            QCoro::Task<bool> console =
                WebViewManager::instance().endPendingWork(kEndPendingLimitMs);
            co_await std::move(console);
            QCoro::Task<bool> tunnel = WireGuardUtil::instance().endPendingWork(kEndPendingLimitMs);
            co_await std::move(tunnel);
            if (Providers::isCreated<NetworkProvider>()) {
                QCoro::Task<bool> network =
                    NetworkProvider::provider().endPendingWork(kEndPendingLimitMs);
                co_await std::move(network);
            }
            if (Providers::isCreated<CloudProvider>()) {
                QCoro::Task<bool> cloud =
                    CloudProvider::provider().endPendingWork(kEndPendingLimitMs);
                co_await std::move(cloud);
            }
            NetworkAccess::cancelCurrentThreadRequests();
        },
    });
}
