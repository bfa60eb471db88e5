#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

class UIText;

// The root navigator's first page.  It finishes the start: the log view is
// switched off for the next start; once it has been drawn, the tunnel
// component is initialised, the first real page is chosen after one more
// frame, and the update check runs beside that choice.
class SplashPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("SplashPage");
    // Without a frame (a hidden window) the route is still chosen after this.
    static constexpr int kFrameFallbackMs = 250;

    explicit SplashPage(QWidget* parent = nullptr);

    bool routeChosen() const { return routeChosen_; }

    // The choice itself: the start page above this one, or (with a token and
    // a remembered password) the tab page alone after asking, without
    // waiting, for the server nodes, the device list and the user record.
    static void chooseRoute();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void start();
    QCoro::Task<> gotoPage();
    void scheduleRouteChoice();
    void runRouteChoice();
    void retranslate();

    UIText* title_;
    bool started_ = false;
    bool routeWanted_ = false;
    bool routeChosen_ = false;
};
