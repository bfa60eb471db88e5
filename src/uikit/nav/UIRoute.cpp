/*
 * Provides the widget that hosts one route's page on a navigator, and the route types behind it.
 * install builds the page once from the builder, wraps it in a host parented to the navigator,
 * marks it for focus and accessibility, and lays it out. The host then relays resizes, layout
 * requests, Escape and barrier clicks back to its route. Routes answer where they sit in the
 * navigator's stack, close themselves through pop or removeRoute, and run enter and leave
 * animations that report through a done callback. Modal routes centre their page, fade, and
 * swallow Escape.
 */
#include "uikit/nav/UIRoute.h"

#include "uikit/nav/UINavigator.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIFocus.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyle>

namespace {
// Property on each host that points back to its route; UIRoute::of reads it while walking up the
// parents.
const char* kRouteProp = "_uiRoute";

bool expands(QWidget* w, Qt::Orientation o) {
    const QSizePolicy sp = w->sizePolicy();
    return (o == Qt::Horizontal ? sp.horizontalPolicy() : sp.verticalPolicy()) &
           QSizePolicy::ExpandFlag;
}
} // namespace

// ---- host -----------------------------------------------------------------

UIRouteHost::UIRouteHost(UIRoute* route, QWidget* parent) : QWidget(parent), _route(route) {
    setProperty(kRouteProp, QVariant::fromValue<QObject*>(route));
    // The barrier is no stop of its own: the focus goes to the page on it.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

void UIRouteHost::setPage(QWidget* page) {
    _page = page;
    if (page) {
        page->setParent(this);
        page->show();
    }
    // Laying out here sizes the page at once instead of waiting for the next resize.
    if (_route && _page)
        _route->layoutPage(_page, rect());
}

void UIRouteHost::paintEvent(QPaintEvent*) {
    if (!_route)
        return;
    QColor c = _route->barrierColor();
    // A fully transparent colour paints nothing, and the host has no system background, so routes
    // beneath show through.
    if (c.alpha() == 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), c);
}

void UIRouteHost::resizeEvent(QResizeEvent*) {
    if (_route && _page)
        _route->layoutPage(_page, rect());
}

bool UIRouteHost::event(QEvent* e) {
    // A layout request, such as after the page's size hint changes, re-runs layoutPage so a
    // centred modal page follows its new hint.
    if (e->type() == QEvent::LayoutRequest && _route && _page)
        _route->layoutPage(_page, rect());
    return QWidget::event(e);
}

void UIRouteHost::keyPressEvent(QKeyEvent* e) {
    // Escape is consumed only when the route reports it handled; otherwise it goes on to the base
    // handler.
    if (e->key() == Qt::Key_Escape && _route && _route->handleEscape()) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void UIRouteHost::mousePressEvent(QMouseEvent* e) {
    // Only a modal route with a valid barrier colour swallows presses that reach the host; a press
    // inside the page's rectangle is accepted without counting as a barrier tap.
    if (_route && _route->barrierColor().isValid() && _route->modal()) {
        const QPointer<UIRoute> r = _route;
        e->accept();
        // The page is a direct child, so its geometry is in host coordinates, like the press
        // position.
        if (!_page || !_page->geometry().contains(e->position().toPoint()))
            r->barrierTapped();
        return;
    }
    QWidget::mousePressEvent(e);
}

// ---- page route -------------------------------------------------------------

UIRoute::UIRoute(Builder builder, UIRouteSettings settings, TransitionType transition)
    : _builder(std::move(builder)), _settings(std::move(settings)), _transition(transition) {}

UIRoute::~UIRoute() {
    // Every completion is delivered once, also when the navigator goes away.
    _result.complete();
    if (_host)
        _host->deleteLater();
}

void UIRoute::install(UINavigator* navigator) {
    _navigator = navigator;
    // The navigator owns the route as a QObject child, so routes still on the stack are deleted
    // with it.
    setParent(navigator);
    _host = new UIRouteHost(this, navigator);
    _host->setGeometry(navigator->rect());
    // The builder runs only once and is then dropped; a null builder or null page gives an empty
    // placeholder widget.
    QWidget* page = _builder ? _builder() : nullptr;
    if (!page)
        page = new QWidget;
    _builder = nullptr;
    UIFocus::markScope(page);
    if (isDialog()) {
        // Read as a dialog (unless the page says what it is) that keeps the
        // rest of the window away while it is open.
        if (!page->property(UIAccessible::kContainerRoleProperty).isValid())
            UIAccessible::setRole(page, QAccessible::Dialog);
        page->setProperty(UIAccessible::kModalProperty, true);
    } else if (!page->property(UIAccessible::kContainerRoleProperty).isValid()) {
        // A field's Enter gives the keyboard up to its page: a reader hears
        // the page by its title, never as a nameless object.
        UIAccessible::setPage(page);
    }
    _host->setPage(page);
    didInstall();
}

bool UIRoute::isActive() const {
    // Active means on the navigator's stack; a popped route that is still animating out is no
    // longer active.
    return _navigator && _navigator->routes().contains(this);
}

bool UIRoute::isCurrent() const {
    return _navigator && _navigator->topRoute() == this;
}

bool UIRoute::isFirst() const {
    return _navigator && !_navigator->routes().isEmpty() && _navigator->routes().first() == this;
}

bool UIRoute::canPop() const {
    return isActive() && !isFirst();
}

void UIRoute::close(const QVariant& result) {
    if (!isActive())
        return;
    // A route below the top is removed in place through removeRoute, with no leave animation, and
    // the routes above it stay.
    if (isCurrent())
        _navigator->pop(result);
    else
        _navigator->removeRoute(this, result);
}

void UIRoute::layoutPage(QWidget* page, const QRect& area) {
    // The default layout fills the whole host; UIModalRoute overrides it to centre the page.
    page->setGeometry(area);
}

UIRoute* UIRoute::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kRouteProp);
        // The nearest host up the parent chain decides, so a widget in a nested navigator maps to
        // its inner route.
        if (v.isValid())
            return qobject_cast<UIRoute*>(v.value<QObject*>());
    }
    return nullptr;
}

void UIRoute::fadeHost(qreal from, qreal to, int ms, std::function<void()> done) {
    // With no host or no duration, any earlier effect is removed and done runs at once,
    // synchronously.
    if (!_host || ms <= 0) {
        if (_host)
            _host->setGraphicsEffect(nullptr);
        done();
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(_host);
    effect->setOpacity(from);
    _host->setGraphicsEffect(effect);
    // The animation is a child of the effect, and setGraphicsEffect deletes a widget's previous
    // effect, so replacing the effect also removes the animation.
    auto* anim = new QPropertyAnimation(effect, "opacity", effect);
    anim->setDuration(ms);
    anim->setStartValue(from);
    anim->setEndValue(to);
    QPointer<UIRouteHost> host = _host;
    const bool keepEffect = to < 1.0; // a faded-out host is removed right after
    // The connection is tied to the route, and the host is held through QPointer because it may be
    // gone by the time the animation ends.
    QObject::connect(anim, &QPropertyAnimation::finished, this, [host, keepEffect, done] {
        if (host && !keepEffect)
            host->setGraphicsEffect(nullptr);
        done();
    });
    anim->start();
}

namespace {
// The point just outside the host on the named side; for example, inFromRight on an 800×600 host
// gives (800,0).
QPoint slideOffset(TransitionType t, const QSize& s) {
    switch (t) {
    case TransitionType::inFromLeft:
        return {-s.width(), 0};
    case TransitionType::inFromRight:
        return {s.width(), 0};
    case TransitionType::inFromTop:
        return {0, -s.height()};
    case TransitionType::inFromBottom:
        return {0, s.height()};
    default:
        return {};
    }
}

bool isSlide(TransitionType t) {
    return t == TransitionType::inFromLeft || t == TransitionType::inFromRight ||
           t == TransitionType::inFromTop || t == TransitionType::inFromBottom;
}
} // namespace

void UIRoute::animateIn(std::function<void()> done) {
    // Page transitions share one scaled duration; a value of zero or less skips the slide.
    const int ms = UITransitions::scaled(UITransitions::pageMs);
    if (_transition == TransitionType::fadeIn) {
        fadeHost(0, 1, ms, std::move(done));
    } else if (isSlide(_transition) && ms > 0 && _host) {
        auto* anim = new QPropertyAnimation(_host, "pos", _host);
        anim->setDuration(ms);
        // Slides from the off-edge offset to the origin, and the animation deletes itself when
        // stopped.
        anim->setStartValue(slideOffset(_transition, _host->size()));
        anim->setEndValue(QPoint(0, 0));
        connect(anim, &QPropertyAnimation::finished, this, [done] { done(); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        // Other transitions call done immediately, so the navigator still marks the route as
        // entered.
        done();
    }
}

void UIRoute::animateOut(std::function<void()> done) {
    const int ms = UITransitions::scaled(UITransitions::pageMs);
    if (_transition == TransitionType::fadeIn) {
        fadeHost(1, 0, ms, std::move(done));
    } else if (isSlide(_transition) && ms > 0 && _host) {
        auto* anim = new QPropertyAnimation(_host, "pos", _host);
        anim->setDuration(ms);
        anim->setStartValue(QPoint(0, 0));
        // This is the reverse of animateIn: the host slides from the origin back out to the same
        // edge.
        anim->setEndValue(slideOffset(_transition, _host->size()));
        connect(anim, &QPropertyAnimation::finished, this, [done] { done(); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        done();
    }
}

// ---- modal route ------------------------------------------------------------

UIModalRoute::UIModalRoute(Builder builder, UIRouteSettings settings, Options options)
    : UIRoute(std::move(builder), std::move(settings), TransitionType::deskDialog),
      _options(options) {}

bool UIModalRoute::handleEscape() {
    if (_options.escapeDismisses)
        close();
    return true; // refused or done: it never reaches the page beneath
}

void UIModalRoute::barrierTapped() {
    // This is reached only from the host's press handler, which also requires a valid barrier
    // colour and a modal route.
    if (_options.barrierDismissible)
        close();
}

void UIModalRoute::layoutPage(QWidget* page, const QRect& area) {
    // The hint is clamped into the page's min and max sizes. For example, hint 400×300 in a
    // 1000×700 area with fixed policies gives a 400×300 page at (300,200).
    const QSize hint =
        page->sizeHint().expandedTo(page->minimumSize()).boundedTo(page->maximumSize());
    // An expanding page takes the area's full width; otherwise the hint's width is capped by the
    // area.
    int w = expands(page, Qt::Horizontal) ? area.width() : qMin(hint.width(), area.width());
    w = qBound(page->minimumWidth(), w, page->maximumWidth());
    // Height follows the chosen width when the page supports height-for-width.
    int h = page->hasHeightForWidth() ? page->heightForWidth(w) : hint.height();
    if (expands(page, Qt::Vertical))
        h = area.height();
    // Height is capped by the area first and bounded by min and max last, so a page's minimum
    // height can exceed the area.
    h = qMin(qMax(h, 0), area.height());
    h = qBound(page->minimumHeight(), h, page->maximumHeight());
    // alignedRect centres the page's size inside the area.
    page->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(w, h), area));
}

void UIModalRoute::animateIn(std::function<void()> done) {
    // Modal routes always fade, using their own options duration instead of the page duration.
    fadeHost(0, 1, UITransitions::scaled(_options.transitionMs), std::move(done));
}

void UIModalRoute::animateOut(std::function<void()> done) {
    fadeHost(1, 0, UITransitions::scaled(_options.transitionMs), std::move(done));
}

// A dialog route is a modal route with default options.
UIDialogRoute::UIDialogRoute(Builder builder, UIRouteSettings settings)
    : UIModalRoute(std::move(builder), std::move(settings), Options{}) {}
