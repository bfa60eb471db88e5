/*
 * Makes a painted widget keyboard-operable: make() gives it Tab focus and an accessible role, then
 * attaches a KeyActivation child that filters the host's events. That filter feeds key events to a
 * UIKeyActivation, runs the activation callback when told to, and shows or hides a FocusRing child
 * over the host as focus comes and goes. activate() and canActivate() find that child by its
 * object name, so they only work on widgets that went through make().
 */
#include "uikit/widgets/UIFocusable.h"

#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIKeyActivation.h"
#include "uikit/widgets/UIPaint.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

// A child overlay that ignores the mouse, never takes focus and is hidden from assistive
// technology, so only the host is seen and clicked.
class FocusRing : public QWidget {
public:
    FocusRing(QWidget* host, qreal radius) : QWidget(host), _radius(radius) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        UIAccessible::setIgnored(this);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Checked on each paint, so the ring can stay shown yet draw nothing.
        if (!UIPaint::showsFocusRing(parentWidget()))
            return;
        QPainter p(this);
        UIPaint::focusRing(p, QRectF(rect()), _radius);
    }

private:
    qreal _radius;
};

class KeyActivation : public QObject {
public:
    KeyActivation(QWidget* host, std::function<void()> activate, qreal radius,
                  std::function<QRect()> ringArea)
        : QObject(host), _host(host), _activate(std::move(activate)),
          _ringArea(std::move(ringArea)), _ring(new FocusRing(host, radius)) {
        setObjectName(QStringLiteral("UIFocusableKeys"));
        host->installEventFilter(this);
    }
    void run() {
        if (_activate)
            _activate(); // may delete the host
    }
    bool canRun() const { return bool(_activate); }

protected:
    // Only the host's own events count; every case but the key ones lets the event go on to the
    // host.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != _host)
            return false;
        switch (e->type()) {
        case QEvent::KeyPress: {
            // With an empty activation the keys pass through, leaving a Tab stop that only reads.
            if (!_activate)
                return false;
            const UIKeyActivation::Step step = _keys.press(static_cast<QKeyEvent*>(e));
            if (step == UIKeyActivation::Step::activate)
                run();
            // Taken, spaceDown and activate all swallow the key, so the host and its parents never
            // see Space or Enter a second time.
            return step != UIKeyActivation::Step::ignored;
        }
        case QEvent::KeyRelease:
            if (!_activate)
                return false;
            if (_keys.release(static_cast<QKeyEvent*>(e)) != UIKeyActivation::Step::activate)
                return false;
            run();
            return true;
        case QEvent::FocusIn:
            // Geometry is redone on each focus-in because ringArea may answer differently by now,
            // and raise() keeps the ring above siblings made later.
            UIPaint::noteFocusIn(_host, static_cast<QFocusEvent*>(e)->reason());
            _ring->setGeometry(ringRect());
            _ring->raise();
            _ring->show();
            return false;
        case QEvent::FocusOut:
            // Forgets a Space still held, so releasing it after focus has left does nothing.
            _keys.reset();
            _ring->hide();
            return false;
        case QEvent::Resize:
            _ring->setGeometry(ringRect());
            return false;
        default:
            return false;
        }
    }

private:
    // Clipped to the host: a ringArea of (-5,0,50,20) on a 40 by 20 host gives (0,0,40,20).
    QRect ringRect() const {
        return _ringArea ? _ringArea().intersected(_host->rect()) : _host->rect();
    }

    QPointer<QWidget> _host;
    std::function<void()> _activate;
    std::function<QRect()> _ringArea;
    FocusRing* _ring;
    UIKeyActivation _keys;
};

} // namespace

void UIFocusable::make(QWidget* w, std::function<void()> activate, QAccessible::Role role,
                       qreal ringRadius, std::function<QRect()> ringArea) {
    UIAccessible::install();
    w->setFocusPolicy(Qt::TabFocus);
    w->setProperty(UIAccessible::kRoleProperty, int(role));
    new KeyActivation(w, std::move(activate), ringRadius, std::move(ringArea));
}

namespace {
// Looks only at direct children, under the name the constructor set.
KeyActivation* keysOf(const QWidget* w) {
    return w ? w->findChild<KeyActivation*>(QStringLiteral("UIFocusableKeys"),
                                            Qt::FindDirectChildrenOnly)
             : nullptr;
}
} // namespace

bool UIFocusable::activate(QWidget* w) {
    KeyActivation* keys = keysOf(w);
    if (!keys || !keys->canRun())
        return false;
    keys->run();
    return true;
}

bool UIFocusable::canActivate(const QWidget* w) {
    const KeyActivation* keys = keysOf(w);
    return keys && keys->canRun();
}
