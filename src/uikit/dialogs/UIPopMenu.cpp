/*
 * Shows a popup menu as a modal route on a navigator. showMenu turns the anchor's box plus an
 * offset into distances from the navigator's edges and pushes a UIPopupRoute. The route's page
 * holds a UIPopupPanel (decoration, shadow margin and a scroll area) and the UIPopupMenuItem rows.
 * The rows are rebuilt from the caller's builder whenever the builder's refresh callback fires.
 * layoutPage sizes and clamps the panel inside the page, applyProgress unfolds it with fading and
 * a mask, and an app-wide key filter plus a focusChanged hook handle arrows, Tab and the focus
 * leaving. Tapping an item closes the route with its value and then queues its action.
 */
#include "uikit/dialogs/UIPopMenu.h"

#include "uikit/nav/UINavigator.h"
#include "uikit/overlay/UIModalGuard.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UIScroll.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

// ---- entry ------------------------------------------------------------------

UIPopupMenuItem::UIPopupMenuItem(const Options& o, QWidget* parent)
    : QWidget(parent), _value(o.value), _onTap(o.onTap) {
    UIRowItemOptions r;
    r.leading = o.leading;
    r.title = o.text;
    r.titleText = o.textText;
    r.trailing = o.trailing;
    r.height = height;
    r.padding = QMargins(13, 5, 13, 5);
    r.spacing = 10;
    r.radius = 0;
    r.selected = false;
    r.backgroundColor = o.backgroundColor;
    // Guarded pointer: a tap arriving after the item is destroyed does nothing.
    QPointer<UIPopupMenuItem> self(this);
    r.onTap = [self] {
        if (self)
            self->tap();
    };
    _row = new UIRowItem(r);
    // Marked as a menu item for assistive tools. The checked state is set only when the options
    // give one.
    _row->button()->setProperty(UIAccessible::kRoleProperty, int(QAccessible::MenuItem));
    if (o.checked)
        UIAccessible::setChecked(_row->button(), *o.checked);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(_row);
    if (o.width)
        setFixedWidth(*o.width);
    // A Fixed vertical policy keeps each row at its own height in the list.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// _tapped makes a second tap before the close do nothing. The action is copied, the route is
// closed with this item's value, and the action is queued with qApp as its context. It therefore
// still runs after the menu and this item are gone.
void UIPopupMenuItem::tap() {
    if (_tapped)
        return;
    _tapped = true;
    const std::function<void()> action = _onTap;
    if (UIRoute* route = UIRoute::of(this))
        route->close(_value);
    // Right after the pop, while the menu is still closing.
    if (action)
        QTimer::singleShot(0, qApp, action);
}

// ---- page ---------------------------------------------------------------------

namespace {
// A one-pixel, full-width divider, used between entries when the options give no line builder.
class DefaultLine : public QWidget {
public:
    DefaultLine() {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), UIColor::dividerBoder());
    }
};

// The decoration used when the options give none: white, radius 10, with one shadow at zero
// offset.
UIDecoration defaultDecoration() {
    UIDecoration d;
    d.color = UIColor::white();
    d.radius = 10;
    d.shadows = {{UIColor::shadow(), QPointF(0, 0), 8, 0.5}};
    return d;
}
} // namespace

// The panel: decoration and shadow around a scrolling list of entries.
class UIPopupPanel : public QWidget {
public:
    // _margin is how far the shadows reach past the decorated rect, rounded up. The panel is that
    // much larger than the visible card on every side.
    UIPopupPanel(UIDecoration d, QWidget* parent) : QWidget(parent), _d(std::move(d)) {
        setObjectName(QStringLiteral("UIPopupMenuPanel"));
        _margin = qCeil(UIPaint::shadowExtent(_d.shadows));
        // The entries are the stops.
        _scroll = UIScroll::vertical(nullptr);
        _scroll->setParent(this);
    }
    int margin() const { return _margin; }
    QScrollArea* scroll() const { return _scroll; }
    QRect inner() const { return rect().adjusted(_margin, _margin, -_margin, -_margin); }
    void setList(QWidget* list) {
        _scroll->setWidget(list);
        // Applied again with every new list that setWidget installs.
        UIScroll::seeThrough(_scroll);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        UIPaint::decoration(p, QRectF(inner()), _d);
    }
    void resizeEvent(QResizeEvent*) override {
        _scroll->setGeometry(inner());
        // The scroll area is fitted to the inner rect and clipped to the decoration's radius on
        // each resize.
        UIPaint::roundClip(_scroll, _d.radius);
    }

private:
    UIDecoration _d;
    int _margin = 0;
    QScrollArea* _scroll;
};

// The route's full-overlay page. rebuild writes its public fields, and layoutPage and the route's
// accessors read them.
class UIPopupPage : public QWidget {
public:
    explicit UIPopupPage(UIPopupRoute* route) : _route(route) {
        setAttribute(Qt::WA_NoSystemBackground);
    }
    UIPopupRoute* route() const { return _route; }
    UIPopupPanel* panel = nullptr;
    QWidget* list = nullptr;
    QList<UIPopupMenuItem*> items;
    int separators = 0;
    QRect panelRect; // without the shadow margin

protected:
    // Presses on the panel, including its shadow margin, return. Any other press is accepted and
    // reported to the route as a barrier tap, so nothing beneath receives it.
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (panel && panel->geometry().contains(e->position().toPoint()))
            return;
        if (_route)
            _route->barrierTapped();
    }
    void resizeEvent(QResizeEvent*) override {
        if (_route)
            _route->layoutPage(this, rect());
    }

private:
    // Guarded, so a page that outlives its route ignores presses and resizes.
    QPointer<UIPopupRoute> _route;
};

// ---- route --------------------------------------------------------------------

UIPopupRoute::UIPopupRoute(UIPopMenu::ItemBuilder builder, Position position,
                           UIPopMenuOptions options, QWidget* anchor)
    : UIModalRoute([this] { return new UIPopupPage(this); }, {},
                   {.barrierColor = QColor(0, 0, 0, 0),
                    .barrierDismissible = true,
                    .escapeDismisses = true,
                    .transitionMs = UITransitions::popupMs}),
      _items(std::move(builder)), _pos(position), _menu(std::move(options)), _anchor(anchor) {}

// rebuild returns early without a page, so the entries are first built here, once the route is
// installed.
void UIPopupRoute::didInstall() {
    rebuild();
    // Installed after the modal guard: Tab reaches the menu first.
    qApp->installEventFilter(this);
    // Focus gone elsewhere (a click beside the menu, another window's
    // control): the menu is no longer where the hand is.
    _focusWatch =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            // Closes only while the route is active, and only for a move from inside the page to a
            // widget outside it.
            QWidget* p = page();
            if (p && now && old && p->isAncestorOf(old) && !p->isAncestorOf(now) && isActive())
                close();
        });
}

// The buttons of the live items in list order. Items or rows that are gone or cannot take the
// focus are skipped.
QList<QWidget*> UIPopupRoute::entryButtons() const {
    QList<QWidget*> out;
    auto* page = static_cast<UIPopupPage*>(this->page());
    if (!page)
        return out;
    for (UIPopupMenuItem* item : page->items)
        if (item && item->row() && UIFocus::canTake(item->row()->button()))
            out << item->row()->button();
    return out;
}

// The anchor is kept in a guarded pointer across close(). Tab moves on from it only if the close
// really left the focus there.
void UIPopupRoute::leaveByTab(bool backwards) {
    const QPointer<QWidget> anchor = _anchor;
    close(); // the focus goes back to the anchor
    if (anchor && anchor->hasFocus())
        UIModalGuard::focusNext(anchor, backwards);
}

// Handles only key presses sent to the focused widget inside the page of an active route. Every
// other event passes through untouched.
bool UIPopupRoute::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !isActive() || !page())
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w != QApplication::focusWidget() || !page()->isAncestorOf(w))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (UIFocus::moveAmong(entryButtons(), key->key()))
        return true;
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab combined with Ctrl or Alt is left to other handlers.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return false;
        leaveByTab(key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
        return true;
    default:
        return false;
    }
}

QWidget* UIPopupRoute::panel() const {
    auto* page = static_cast<UIPopupPage*>(this->page());
    return page ? page->panel : nullptr;
}

QRect UIPopupRoute::panelGeometry() const {
    auto* page = static_cast<UIPopupPage*>(this->page());
    if (!page || !page->panel)
        return {};
    // panelRect is page-local and excludes the shadow margin. Mapping it adds the page's offset
    // within the navigator.
    return page->panelRect.translated(page->mapTo(navigator(), QPoint(0, 0)));
}

int UIPopupRoute::separatorCount() const {
    auto* page = static_cast<UIPopupPage*>(this->page());
    return page ? page->separators : 0;
}

// Builds a new panel and list each time instead of editing the old ones. Example: entries A, null,
// B become A, line, B with separators = 1, because nulls are skipped and a line goes before every
// item after the first.
void UIPopupRoute::rebuild() {
    auto* page = static_cast<UIPopupPage*>(this->page());
    if (!page)
        return;
    // The keyboard stays on the entry it was on as the entries renew.
    const int focusedEntry = int(entryButtons().indexOf(QApplication::focusWidget()));
    const QPointer<QWidget> old = page->panel;
    page->items.clear();
    page->separators = 0;
    auto* panel = new UIPopupPanel(_menu.decoration.value_or(defaultDecoration()), page);
    page->panel = panel;
    auto* list = new QWidget;
    list->setAttribute(Qt::WA_NoSystemBackground);
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QPointer<UIPopupRoute> self(this);
    // The refresh callback holds a guarded route pointer, so calling it after the route is gone
    // does nothing.
    const QList<UIPopupMenuItem*> entries = _items ? _items(page,
                                                            [self] {
                                                                if (self)
                                                                    self->rebuild();
                                                            })
                                                   : QList<UIPopupMenuItem*>{};
    for (int i = 0; i < entries.size(); ++i) {
        if (!entries[i])
            continue;
        if (!page->items.isEmpty()) {
            QWidget* line = _menu.line ? _menu.line() : new DefaultLine;
            col->addWidget(line);
            ++page->separators;
        }
        col->addWidget(entries[i]);
        page->items.append(entries[i]);
    }
    panel->setList(list);
    page->list = list;
    UIAccessible::setRole(panel, QAccessible::PopupMenu);
    UIAccessible::setNameOf(panel, _anchor); // the menu of what opened it
    panel->show();
    // The new panel gets its geometry and the current progress at once, so a rebuild during the
    // animation keeps the same degree of unfold.
    layoutPage(page, page->rect());
    applyProgress(_t);
    const QList<QWidget*> buttons = entryButtons();
    if (focusedEntry >= 0 && !buttons.isEmpty())
        buttons.at(qMin(focusedEntry, int(buttons.size()) - 1))->setFocus(Qt::OtherFocusReason);
    // The old entries go only once the focus has left them.
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

// Example: the widest item is 90, the page is 800 x 600 and the list is 500 high. Then w = 120 and
// h = 400. With left 700 and right 20, left is larger, so x = 800 − 20 − 120 = 660, which lines up
// the panel's right edge with the anchor box's right edge.
void UIPopupRoute::layoutPage(QWidget* pageWidget, const QRect& area) {
    auto* page = static_cast<UIPopupPage*>(pageWidget);
    page->setGeometry(area);
    if (!page->panel || !page->list)
        return;
    const qreal W = area.width(), H = area.height();
    const qreal T = 0, B = 0; // no safe-area insets on the desktop
    // Intrinsic width of the entries, within 120..300 and the overlay.
    int natural = 0;
    for (UIPopupMenuItem* item : page->items)
        natural = qMax(natural, item->sizeHint().width());
    int w = qBound(120, natural, 300);
    // On a narrow overlay this overrides the 120 minimum: the width never exceeds W − 16, and
    // never goes below 0.
    w = qMin<int>(w, qMax<qreal>(0, W - 16));
    const int listH = page->list->sizeHint().height();
    int h = qMin(listH, 400);
    h = qMin<int>(h, qMax<qreal>(0, H - 16 - T - B));
    qreal x = _pos.left;
    // On a tie, right-to-left pages also align to the right edge.
    if (_pos.left > _pos.right ||
        (_pos.left == _pos.right && page->layoutDirection() == Qt::RightToLeft))
        x = W - _pos.right - w;
    // Keeps the panel at least 8 px from both side edges, and the left edge wins when both cannot
    // hold.
    if (x < 8)
        x = 8;
    else if (x + w > W - 8)
        x = W - w - 8;
    qreal y = _pos.top;
    if (y < T + 8)
        y = T + 8;
    else if (y + h > H - 8 - B)
        y = H - B - 8 - h;
    page->panelRect = QRect(qRound(x), qRound(y), w, h);
    const int m = page->panel->margin();
    // The panel widget is the visible rect grown by the shadow margin on each side.
    page->panel->setGeometry(page->panelRect.adjusted(-m, -m, m, m));
}

// Example with 3 items: unit = 1/4.5 ≈ 0.222. At t = 0.2, opacity is 0.6, the width fraction is
// 0.9 and the height fraction is 0.2 / 0.667 = 0.3. The width opens fully at t ≈ 0.22, the opacity
// at t ≈ 0.33 and the height at t ≈ 0.67.
void UIPopupRoute::applyProgress(qreal t) {
    _t = t;
    auto* page = static_cast<UIPopupPage*>(this->page());
    if (!page || !page->panel)
        return;
    // At least 1, so an empty menu still gets a finite unit.
    const int n = qMax<qsizetype>(1, page->items.size());
    const qreal unit = 1.0 / (n + 1.5);
    const qreal opacity = qBound<qreal>(0, t * 3, 1);
    const qreal wf = qBound<qreal>(0, t / unit, 1);
    const qreal hf = qBound<qreal>(0, t / (n * unit), 1);
    UIPopupPanel* panel = page->panel;
    // At t = 1 the mask and the effect are removed, so the finished panel paints and takes input
    // over its whole rect.
    if (t >= 1.0) {
        panel->clearMask();
        panel->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(panel);
        panel->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
    // Unfolds from the top corner at the end side.
    const QRect full = panel->rect();
    const int vw = qRound(full.width() * wf), vh = qRound(full.height() * hf);
    // Left-to-right pages keep the right end of the panel, and right-to-left pages keep the left
    // end.
    const QRect visible = page->layoutDirection() == Qt::RightToLeft
                              ? QRect(0, 0, vw, vh)
                              : QRect(full.width() - vw, 0, vw, vh);
    panel->setMask(QRegion(visible.isEmpty() ? QRect(0, 0, 1, 1) : visible));
}

// When animation time scales to zero, the panel is shown fully at once and done runs immediately.
void UIPopupRoute::animateIn(std::function<void()> done) {
    const int ms = UITransitions::scaled(UITransitions::popupMs);
    if (ms <= 0) {
        applyProgress(1);
        done();
        return;
    }
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(ms);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    connect(anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { applyProgress(v.toReal()); });
    connect(anim, &QVariantAnimation::finished, this, [this, done] {
        applyProgress(1);
        done();
    });
    // Progress 0 is applied before the start, so the first frame is the folded panel.
    applyProgress(0);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void UIPopupRoute::animateOut(std::function<void()> done) {
    const int ms = UITransitions::scaled(UITransitions::popupMs);
    if (ms <= 0) {
        done();
        return;
    }
    auto* anim = new QVariantAnimation(this);
    anim->setDuration(ms);
    // Starts from the current _t, so a close during opening folds back from where the panel was.
    anim->setStartValue(_t);
    anim->setEndValue(0.0);
    connect(anim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { applyProgress(v.toReal()); });
    connect(anim, &QVariantAnimation::finished, this, [done] { done(); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- facade -------------------------------------------------------------------

UIRouteResult UIPopMenu::showMenu(QWidget* anchor, ItemBuilder itemBuilder,
                                  const UIPopMenuOptions& options) {
    // With a null anchor or no navigator, nothing is pushed and a completed result is returned.
    if (!anchor)
        return UIRouteResult::completed();
    UINavigator* nav = UINavigator::of(anchor, options.useRootNavigator);
    if (!nav)
        return UIRouteResult::completed();
    // The anchor's box moved right by dx and down by its height plus dy.
    QRectF box(anchor->mapTo(nav, QPoint(0, 0)), anchor->size());
    box.translate(options.offset.x(), anchor->height() + options.offset.y());
    UIPopupRoute::Position pos{box.left(), box.top(), nav->width() - box.right(),
                               nav->height() - box.bottom()};
    return nav->push(new UIPopupRoute(std::move(itemBuilder), pos, options, anchor));
}

// Walks outward from the anchor's navigator through each enclosing navigator and checks only the
// top route of each one.
bool UIPopMenu::isOpenAt(const QWidget* anchor) {
    for (UINavigator* nav = UINavigator::of(anchor); nav;
         nav = UINavigator::of(nav->parentWidget())) {
        auto* menu = qobject_cast<UIPopupRoute*>(nav->topRoute());
        if (menu && menu->anchor() == anchor)
            return true;
    }
    return false;
}
