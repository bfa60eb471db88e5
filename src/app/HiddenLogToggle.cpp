#include "app/HiddenLogToggle.h"

#include "app/ComboClock.h"
#include "core/process/Console.h"
#include "state/LogProvider.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

HiddenLogToggle::HiddenLogToggle(Variant variant, ComboClock* clock, QObject* parent)
    : QObject(parent), variant_(variant), clock_(clock ? clock : &ComboClock::system()),
      onToggle_([] {
          LogProvider& log = LogProvider::provider();
          log.setShowLog(!log.showLog());
      }) {}

HiddenLogToggle::~HiddenLogToggle() {
    cancelTimer();
}

void HiddenLogToggle::attach(QWidget* page) {
    page_ = page;
    if (!page)
        return;
    // A tap alone does not focus the page (only the third quick one does), so
    // keys reach it after one tap only while a field inside it has focus.
    if (!onFocusRequest_)
        onFocusRequest_ = [this] {
            if (page_)
                page_->setFocus(Qt::OtherFocusReason);
        };
    qApp->installEventFilter(this);
    // Once the page holds the focus, a tap on its background (which Qt hands
    // to a click-focus surface inside it) leaves the focus with the page.
    focusWatch_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if (page_ && old == page_ && now && inside(now) &&
                !(now->focusPolicy() & Qt::TabFocus) &&
                !now->testAttribute(Qt::WA_InputMethodEnabled))
                page_->setFocus(Qt::OtherFocusReason);
        });
}

void HiddenLogToggle::setClock(ComboClock* clock) {
    cancelTimer();
    clock_ = clock ? clock : &ComboClock::system();
}

void HiddenLogToggle::cancelTimer() {
    if (timerId_) {
        clock_->cancelTimer(*timerId_);
        timerId_.reset();
    }
}

void HiddenLogToggle::restartTimer() {
    cancelTimer();
    pressed_.clear();
    timerId_ = clock_->startTimer(kComboWindowMs, [this] {
        timerId_.reset();
        pressed_.clear();
        tapCount_ = 0;
        printConsoleLine(QStringLiteral("组合键超时，重置状态"));
    });
}

void HiddenLogToggle::tapDown() {
    restartTimer();
    const qint64 now = clock_->nowMs();
    if (lastTapMs_ != 0 && now - lastTapMs_ <= kTapIntervalMs)
        ++tapCount_;
    else
        tapCount_ = 1;
    lastTapMs_ = now;
    if (tapCount_ == kTapsForFocus) {
        if (onFocusRequest_)
            onFocusRequest_();
        printConsoleLine(QStringLiteral("检测到三击，等待组合键..."));
    }
}

void HiddenLogToggle::keyDown(Key key) {
    if (key == Key::other)
        return;
    pressed_.insert(key);
    const bool combination = pressed_.contains(Key::space) && pressed_.contains(Key::arrowDown) &&
                             pressed_.contains(Key::digit0);
    if (!combination || tapCount_ == 0)
        return;
    cancelTimer();
    if (onToggle_)
        onToggle_();
    pressed_.clear();
    if (variant_ == Variant::startPage)
        tapCount_ = 0;
}

void HiddenLogToggle::keyUp(Key key) {
    pressed_.remove(key);
}

HiddenLogToggle::Key HiddenLogToggle::keyOf(const QKeyEvent* event) {
    const bool keypad = event->modifiers().testFlag(Qt::KeypadModifier);
    switch (event->key()) {
    case Qt::Key_Space:
        return Key::space;
    case Qt::Key_Down:
        return Key::arrowDown;
    case Qt::Key_0:
        return keypad ? Key::other : Key::digit0;
    default:
        return Key::other;
    }
}

bool HiddenLogToggle::inside(const QObject* watched) const {
    const auto* w = qobject_cast<const QWidget*>(watched);
    return page_ && w && (w == page_ || page_->isAncestorOf(w));
}

bool HiddenLogToggle::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // Qt delivers the second press of a double click as a double-click.
        // A press that travels up to the parents arrives again as a copy
        // with the same time and place.
        auto* mouse = static_cast<QMouseEvent*>(event);
        const PressKey press{event->type(), mouse->timestamp(), mouse->globalPosition()};
        if (press == lastPress_)
            break;
        if (!inside(watched) || !page_->isVisible())
            break;
        lastPress_ = press;
        tapDown();
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Read once, at the focused widget, while the page itself (after the
        // third quick tap) or a text field inside it has the focus.
        if (watched != QApplication::focusWidget() || !inside(watched))
            break;
        if (watched != page_ &&
            !static_cast<QWidget*>(watched)->testAttribute(Qt::WA_InputMethodEnabled))
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat())
            break;
        if (event->type() == QEvent::KeyPress)
            keyDown(keyOf(key));
        else
            keyUp(keyOf(key));
        break;
    }
    default:
        break;
    }
    return false;
}
