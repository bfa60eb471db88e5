#pragma once

#include "core/util/Installable.h"
#include "device/DeviceCard.h"
#include "device/DeviceGrid.h"
#include "models/DeviceInfoM.h"
#include "uikit/nav/UIRouteObserver.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class QScrollArea;
class QStackedWidget;
class UIAppBar;
class UIButton;

// How often the grid works; tests give a grid shorter ones.
struct HomePageTimings {
    int refreshMs = 30'000;     // device list
    int latencyMs = 10'800'000; // server-node latency
    int clickGuardMs = 4'000;   // Remote Control accepts one click per period
};

// What the grid opens; the application's composition installs it.
struct HomePageHooks : Installable<HomePageHooks> {
    // The console connection for a device.  Unset: a warning toast.
    std::function<void(const DeviceInfoM&)> remoteControlHook;
    // The device details page for a device id, pushed on the device tab's
    // navigator (`context` is the grid).  Unset: a warning toast.
    std::function<void(QWidget* context, const QString& id)> deviceInfoHook;
    // The find-device page, pushed the same way.  Unset: a warning toast.
    std::function<void(QWidget* context)> addDeviceHook;
};

// The root page of the device tab: one card for each bound device, with the
// periodic list refresh and latency measurement while the page lives.  Only
// the newest living grid polls: a grid pushed above another (after a bind)
// takes over, and the one below resumes when it goes.
class HomePage : public QWidget, public UIRouteAware {
    Q_OBJECT
public:
    explicit HomePage(HomePageTimings timings = {}, QWidget* parent = nullptr);
    ~HomePage() override;

    // The grid polling now (the newest living one), or null.
    static HomePage* activeGrid();
    bool isActiveGrid() const { return activeGrid() == this; }

    // The device id (empty when absent), "_" and "online" or "offline".
    static QString anchorText(const DeviceInfoM& device);
    QStringList anchorTexts() const { return _anchors.keys(); }

    // A click on a card's picture or Remote Control button.
    void remoteControlClicked(const DeviceInfoM& device);
    bool clickGuard() const { return _clickGuard; }
    // The card menu of a device, anchored at its menu icon.
    void showCardMenu(const DeviceInfoM& device);
    // The entries of that menu, in order.
    static QStringList menuEntries(const DeviceInfoM& device);
    // App-bar actions.
    QCoro::Task<> reloadList();
    void addDevice();

    UIAppBar* appBar() const { return _appBar; }
    UIButton* reloadButton() const { return _reloadButton; }
    UIButton* addButton() const { return _addButton; }
    QList<DeviceCard*> cards() const;
    DeviceGridView* grid() const { return _grid; }
    QWidget* emptyView() const { return _empty; }
    bool showsEmptyView() const;
    // Whether the start sequence (first fetch, then the refresh timer) is done.
    bool isStarted() const { return _refreshTimer.isActive(); }

    // Route events of the device tab's navigator.
    void didPush() override;
    void didPushNext() override;
    void didPopNext() override;
    void didPop() override;

protected:
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> _start();
    QCoro::Task<> _refreshTick();
    QCoro::Task<> _latencyTick();
    void _rebuild();
    void _layoutGrid();
    void _subscribeRoute();
    DeviceMenuAnchor _anchorFor(const DeviceInfoM& device);
    UIAppBar* _buildAppBar();
    QWidget* _buildEmptyView();
    void _reboot(const DeviceInfoM& device);

    const HomePageTimings _timings;
    QTimer _refreshTimer;
    QTimer _latencyTimer;
    bool _clickGuard = false;
    QHash<QString, DeviceMenuAnchor> _anchors;
    bool _subscribed = false;
    bool _routeGone = false;
    std::optional<QList<DeviceInfoM>> _shown;
    bool _built = false;

    UIAppBar* _appBar = nullptr;
    UIButton* _reloadButton = nullptr;
    UIButton* _addButton = nullptr;
    QStackedWidget* _body = nullptr;
    QScrollArea* _scroll = nullptr;
    DeviceGridView* _grid = nullptr;
    QWidget* _empty = nullptr;
};
