#pragma once

#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/overlay/UIOverlayHost.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

class AppWindow;
class LogLayer;
class TapUnfocus;

// The root of the interface: owns the one window and builds what lies around
// every page (theme, language, focus-clearing tap, toasts, the log layer) with
// the root navigator inside, whose first page is the splash page.  Turns the
// window's close request into the Quit confirmation and runs the exit paths.
class App : public QObject {
    Q_OBJECT
public:
    static inline const QString kSplashRouteName = QStringLiteral("SplashPage");

    // Signed in only when both the cloud token and the remembered password
    // are cached (AppGlobalData, loaded at start-up).
    static bool startsSignedIn();

    // Builds the window in the given geometry and shows it.
    explicit App(bool signedIn, QObject* parent = nullptr);
    ~App() override;

    AppWindow* window() const { return window_.get(); }
    UIOverlayHost* overlayHost() const { return host_; }
    UINavigator* rootNavigator() const { return navigator_; }
    LogLayer* logLayer() const { return logLayer_.get(); }
    bool isQuitDialogShowing() const { return _isQuitDialogShowing; }

    // The window's close request: one Quit confirmation at a time.
    void onWindowClose();
    // A signal's exit path: local sign-out, hide, exit 0; no dialog.
    void handleAppExit();
    // Another process was started: show, focus and raise the window.
    void onHandOver();

private:
    QCoro::Task<> quit();
    void applyLocale();

    std::unique_ptr<AppWindow> window_;
    QPointer<UIOverlayHost> host_;
    QPointer<UINavigator> navigator_;
    std::unique_ptr<LogLayer> logLayer_;
    std::unique_ptr<TapUnfocus> tapUnfocus_;
    QPointer<UIRoute> quitDialog_;
    bool _isQuitDialogShowing = false;
    bool quitting_ = false;
    bool exitingOnSignal_ = false;
};
