#pragma once

#include "device/discovery/ScanModels.h"
#include "uikit/nav/UIRouteObserver.h"

#include <QList>
#include <QTimer>
#include <QWidget>
#include <optional>

class QGridLayout;
class QScrollArea;
class RadarScanView;
class UIButton;

// The size of one result tile for the width inside the page margins.
struct ScanTileMetrics {
    static QSizeF forWidth(qreal width);
};

// One found device: name, Device ID, model picture and "Add".
class ScanResultTile : public QWidget {
    Q_OBJECT
public:
    explicit ScanResultTile(const ScanResultM& entry, QWidget* parent = nullptr);
    const ScanResultM& entry() const { return _entry; }
    UIButton* addButton() const { return _add; }
    QWidget* deviceIdLine() const { return _deviceId; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ScanResultM _entry;
    UIButton* _add = nullptr;
    QWidget* _deviceId = nullptr;
};

// How long the page waits for a device before it offers manual entry.
struct AutoBindDevicePageTimings {
    int noDeviceMs = 3'000;
};

// "Find Device": runs the scan while it is on top, shows the merged results,
// and offers manual entry when nothing turns up.
class AutoBindDevicePage : public QWidget, public UIRouteAware {
    Q_OBJECT
public:
    explicit AutoBindDevicePage(AutoBindDevicePageTimings timings = {}, QWidget* parent = nullptr);
    ~AutoBindDevicePage() override;

    bool isCovered() const { return _covered; }
    const std::optional<QList<ScanResultM>>& latest() const { return _latest; }
    QList<ScanResultTile*> tiles() const;
    RadarScanView* largeRadar() const { return _largeRadar; }
    bool showsRadar() const;
    UIButton* addManuallyAction() const { return _addManually; }

    // Opens the manual dialog with this page as its context.
    void openManualDialog();
    // "Add" of a result tile: the check page for that device.
    void addDevice(const ScanResultM& entry);

    void didPush() override;
    void didPushNext() override;
    void didPopNext() override;
    void didPop() override;

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void _armCheck();
    void _check();
    void _results(const QList<ScanResultM>& list);
    // Built again after a language switch.
    QWidget* _buildContent();
    void _rebuild();
    void _layoutTiles();

    const AutoBindDevicePageTimings _timings;
    bool _covered = false;
    bool _subscribed = false;
    bool _routeGone = false;
    std::optional<QList<ScanResultM>> _latest;
    QTimer _checkTimer;

    UIButton* _addManually = nullptr;
    QWidget* _radarBox = nullptr;
    RadarScanView* _largeRadar = nullptr;
    QScrollArea* _gridScroll = nullptr;
    QWidget* _gridInner = nullptr;
    QGridLayout* _grid = nullptr;
    QList<ScanResultTile*> _tiles;
};
