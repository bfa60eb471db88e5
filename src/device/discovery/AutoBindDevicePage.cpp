/*
 * Scans for devices through ScanManager and shows the results as a two-column grid of
 * ScanResultTile cards, or a large radar while nothing is found. Each result list reaches
 * _results, is kept in _latest, and is drawn by _rebuild, which recreates tiles only when the list
 * changed. A single-shot timer opens FindDeviceDialog if no device has turned up after noDeviceMs
 * while the page is uncovered. Route events from the desk device observer stop the scan while
 * another page covers this one and restart it on return; the destructor stops it too.
 */
#include "device/discovery/AutoBindDevicePage.h"

#include "core/process/Console.h"
#include "core/util/AppIcon.h"
#include "desktop/AppLinkTool.h"
#include "device/bind/BindArt.h"
#include "device/bind/CheckDevicePage.h"
#include "device/bind/ManauallyAddDeviecDeskPage.h"
#include "device/discovery/FindDeviceDialog.h"
#include "device/discovery/RadarScanView.h"
#include "device/discovery/ScanManager.h"
#include "l10n/S.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/richtip/UIRichTip.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UILanguageHost.h"
#include "uikit/widgets/UIText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 24;
constexpr int kGap = 12;
constexpr int kGridHeight = 500;

} // namespace

// w is the grid width, and each tile gets half of it less half a gap. Example: w=600 gives width
// 294, ratio (600-32-12)/2/93 = 2.99 and height 98.4. When w is 44 or less the ratio is not
// positive and the height falls back to 93.
QSizeF ScanTileMetrics::forWidth(qreal w) {
    const qreal width = (w - kGap) / 2;
    const qreal ratio = ((w - 32 - kGap) / 2) / 93;
    return QSizeF(width, ratio > 0 ? width / ratio : 93);
}

ScanResultTile::ScanResultTile(const ScanResultM& entry, QWidget* parent)
    : QWidget(parent), _entry(entry) {
    setObjectName(QStringLiteral("ScanResultTile"));
    const S& s = S::current();
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(13, 10, 13, 10);
    l->setSpacing(0);
    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* name = new UIText(entry.local.name, UITextStyles::kit(14, 500));
    name->setMaxLines(1);
    name->setOverflow(UITextOverflow::ellipsis);
    texts->addWidget(name);
    // The device ID line appears only when the scan reported one; otherwise _deviceId stays null.
    if (!entry.local.deviceID.isEmpty()) {
        auto* id = new UIText(s.bind_deviceId() + entry.local.deviceID,
                              UITextStyles::kit(13, 400, UIColor::tertiaryText()));
        id->setMaxLines(1);
        id->setOverflow(UITextOverflow::ellipsis);
        _deviceId = id;
        texts->addWidget(id);
    }
    texts->addStretch(1);
    top->addLayout(texts, 1);
    top->addWidget(new BindPicture(AppIcon::modleIcon(entry.local.model.toLower()), QSize(44, 44)),
                   0, Qt::AlignTop);
    l->addLayout(top, 1);
    l->addSpacing(8);
    // _rebuild replaces this empty handler through setOnPressed with one that calls addDevice.
    _add = UIButton::deskSecodarySmall(
        [] {}, // set by the page
        s.bind_add(), {.width = 55, .height = 24, .key = QStringLiteral("ScanTileAdd")});
    l->addWidget(_add, 0, Qt::AlignLeft);
}

void ScanResultTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xEA, 0xEA, 0xEA), 1));
    p.setBrush(Qt::white);
    // The rect is inset by half a pixel so the 1-pixel border lies fully inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

AutoBindDevicePage::AutoBindDevicePage(AutoBindDevicePageTimings timings, QWidget* parent)
    : QWidget(parent), _timings(timings) {
    setObjectName(QStringLiteral("AutoBindDevicePage"));
    bindui::fillPage(this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new UILanguageHost([this] { return _buildContent(); },
                                    [this] {
                                        // The old tiles go with the old content.
                                        _tiles.clear();
                                        _rebuild();
                                    }));

    // Single-shot: each _armCheck schedules one check, and start() replaces any pending one.
    _checkTimer.setSingleShot(true);
    connect(&_checkTimer, &QTimer::timeout, this, [this] { _check(); });
    ScanManager& manager = ScanManager::instance();
    connect(&manager, &ScanManager::scanResultChanged, this, &AutoBindDevicePage::_results);
    connect(&manager, &ScanManager::isScaningChanged, this, [this] { _rebuild(); });

    // The scan starts here and is started again by didPush and didPopNext.
    manager.startScan();
    _armCheck();
    _rebuild();
}

AutoBindDevicePage::~AutoBindDevicePage() {
    FindDeviceDialog::remove();
    // A page replaced without a pop (sign-out, a rejected token) gets no route
    // event: the scan must not outlive it.
    ScanManager::instance().stopScan();
    printConsoleLine(QStringLiteral("AutoBindDevicePage dispose"));
    // Unsubscribe only when showEvent subscribed and didPop has not already done so.
    if (_subscribed && !_routeGone)
        UIRouter::deskDeviceObserver()->unsubscribe(this);
}

QWidget* AutoBindDevicePage::_buildContent() {
    const S& s = S::current();

    _addManually = UIAppbarItem::text([this] { openManualDialog(); }, s.bind_addManaually(),
                                      WarpButtonStyle::textStyle(UIColor::primary()));
    _addManually->setObjectName(QStringLiteral("FindAddManually"));
    auto* appBar = new UIAppBar({.titleText = s.bind_findDevice(), .actions = {_addManually}});

    auto* content = new QWidget;
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    cl->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new RadarScanView(24), 0, Qt::AlignTop);
    KeyInfo link;
    link.style = UITextStyles::kit(14, 400, UIColor::primary());
    link.onTap = [](const QString&) { AppLinkTool::openUserManual(); };
    // "$$$$" in the tip text becomes a tappable link that opens the user manual.
    auto* tip = UIRichTip::autoTip(s.bind_autoTip(), {{QStringLiteral("$$$$"), link}}, std::nullopt,
                                   {.paddingLeft = 0, .paddingTop = 0, .paddingRight = 0});
    header->addWidget(tip, 1);
    cl->addLayout(header);
    cl->addSpacing(16);

    _radarBox = new QWidget;
    auto* rl = new QVBoxLayout(_radarBox);
    rl->setContentsMargins(0, 100, 0, 0);
    _largeRadar = new RadarScanView(200);
    // The small radar beside the tip is the scan's indicator, shown as long
    // as it runs; this one only repeats it while nothing is found.
    UIAccessible::setIgnored(_largeRadar);
    rl->addWidget(_largeRadar, 0, Qt::AlignHCenter);
    cl->addWidget(_radarBox);

    _gridScroll = new QScrollArea;
    _gridScroll->setFrameShape(QFrame::NoFrame);
    _gridScroll->setFocusPolicy(Qt::NoFocus); // the found devices are the stops
    _gridScroll->setWidgetResizable(true);
    // A fixed 500-pixel scroll area inside the outer scroll, so long result lists scroll within
    // it.
    _gridScroll->setFixedHeight(kGridHeight);
    _gridInner = new QWidget;
    _grid = new QGridLayout(_gridInner);
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(kGap);
    _grid->setAlignment(Qt::AlignTop);
    _gridScroll->setWidget(_gridInner);
    cl->addWidget(_gridScroll);
    cl->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    _gridScroll->viewport()->setAutoFillBackground(false);

    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(appBar);
    l->addWidget(scroll, 1);
    return page;
}

QList<ScanResultTile*> AutoBindDevicePage::tiles() const {
    return _tiles;
}

bool AutoBindDevicePage::showsRadar() const {
    // isHidden reflects the explicit setVisible in _rebuild, even before the page is shown.
    return !_radarBox->isHidden();
}

void AutoBindDevicePage::_armCheck() {
    _checkTimer.start(_timings.noDeviceMs);
}

void AutoBindDevicePage::_check() {
    // No dialog while another page covers this one or while the last list holds devices; no list
    // yet counts as nothing found.
    if (_covered || (_latest && !_latest->isEmpty()))
        return;
    // Removing first means a repeated check never stacks a second dialog.
    FindDeviceDialog::remove();
    FindDeviceDialog::showFindDeviceDiaLog(this);
    _rebuild();
}

void AutoBindDevicePage::_results(const QList<ScanResultM>& list) {
    _latest = list;
    // Any found device dismisses the no-device dialog; an empty list leaves it open.
    if (!list.isEmpty())
        FindDeviceDialog::remove();
    _rebuild();
}

void AutoBindDevicePage::_rebuild() {
    // _latest is empty until the first result, so the radar shows until a non-empty list arrives.
    const bool empty = !_latest || _latest->isEmpty();
    _radarBox->setVisible(empty);
    _gridScroll->setVisible(!empty);
    const QList<ScanResultM> list = _latest.value_or(QList<ScanResultM>());
    // Tiles are compared entry by entry, in order, against the new list; an identical list keeps
    // the existing tiles, while any change or reorder rebuilds them all.
    bool same = list.size() == _tiles.size();
    for (int i = 0; same && i < list.size(); ++i)
        same = _tiles[i]->entry() == list[i];
    if (same)
        return;
    qDeleteAll(_tiles);
    _tiles.clear();
    const QPointer<AutoBindDevicePage> self(this);
    for (int i = 0; i < list.size(); ++i) {
        auto* tile = new ScanResultTile(list[i]);
        // The entry is copied so each handler keeps its own result.
        const ScanResultM entry = list[i];
        tile->addButton()->setOnPressed([self, entry] {
            if (self)
                self->addDevice(entry);
        });
        // Two columns: index 5 goes to row 2, column 1.
        _grid->addWidget(tile, i / 2, i % 2);
        _tiles << tile;
    }
    _layoutTiles();
}

void AutoBindDevicePage::_layoutTiles() {
    // Both 24-pixel margins are removed, so a page 648 wide gives w=600.
    const qreal w = width() - 2 * kMargin;
    const QSizeF tile = ScanTileMetrics::forWidth(w);
    for (ScanResultTile* t : _tiles)
        t->setFixedSize(qRound(tile.width()), qRound(tile.height()));
}

void AutoBindDevicePage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    _layoutTiles();
}

void AutoBindDevicePage::openManualDialog() {
    QPointer<UINavigator> nav = UINavigator::of(this);
    // The navigator is resolved now and passed as the dialog's context, so the later bind page
    // lands on this tab.
    UIRouter::deskDialogTo([nav] { return new ManauallyAddDeviecDeskPage(nav); });
}

void AutoBindDevicePage::addDevice(const ScanResultM& entry) {
    BindDeviceM record;
    record.name = entry.local.name;
    record.mac = entry.local.mac;
    record.deviceId = entry.local.deviceID;
    // Only name, MAC and device ID come from the scan result; BindType::auto_ marks the entry as
    // scanned.
    UIRouter::pushTo([record] { return new CheckDevicePage(record, BindType::auto_); },
                     {.context = this});
}

void AutoBindDevicePage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Subscribe once, at the first show inside a route, and never after didPop.
    if (_subscribed || _routeGone)
        return;
    UIRoute* route = UIRoute::of(this);
    if (!route)
        return;
    _subscribed = true;
    UIRouter::deskDeviceObserver()->subscribe(this, route);
}

void AutoBindDevicePage::didPush() {
    printConsoleLine(QStringLiteral("AutoBindDevicePage didPush"));
    ScanManager::instance().startScan();
}

void AutoBindDevicePage::didPushNext() {
    printConsoleLine(QStringLiteral("AutoBindDevicePage didPushNext"));
    // _covered makes _check do nothing while the next page is on top, even if the timer fires.
    _covered = true;
    FindDeviceDialog::remove();
    ScanManager::instance().stopScan();
}

void AutoBindDevicePage::didPopNext() {
    printConsoleLine(QStringLiteral("AutoBindDevicePage didPopNext"));
    _covered = false;
    ScanManager::instance().startScan();
    // Back on top: scan again and give the no-device check a fresh noDeviceMs.
    _armCheck();
}

void AutoBindDevicePage::didPop() {
    // _routeGone keeps showEvent from subscribing again and the destructor from unsubscribing
    // twice.
    _routeGone = true;
    UIRouter::deskDeviceObserver()->unsubscribe(this);
    FindDeviceDialog::remove();
    ScanManager::instance().stopScan();
}
