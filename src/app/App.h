#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <memory>

class AppWindow;
class QuitConfirm;

// The root of the interface: owns the one window, turns its close request
// into the Quit confirmation and runs the two exit paths.
class App : public QObject {
    Q_OBJECT
public:
    // Signed in only when both the cloud token and the remembered password
    // are cached (AppGlobalData, loaded at start-up).
    static bool startsSignedIn();

    // Builds the window in the given geometry and shows it.
    explicit App(bool signedIn, QObject* parent = nullptr);
    ~App() override;

    AppWindow* window() const { return window_.get(); }
    bool isQuitDialogShowing() const { return _isQuitDialogShowing; }

    // The window's close request: one Quit confirmation at a time.
    void onWindowClose();
    // A signal's exit path: local sign-out, hide, exit 0; no dialog.
    void handleAppExit();
    // Another process was started: show, focus and raise the window.
    void onHandOver();

private:
    QCoro::Task<> quit();

    std::unique_ptr<AppWindow> window_;
    QPointer<QuitConfirm> quitConfirm_;
    bool _isQuitDialogShowing = false;
    bool quitting_ = false;
    bool exitingOnSignal_ = false;
};
