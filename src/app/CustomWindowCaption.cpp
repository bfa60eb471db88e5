/*
 * Draws the program's own title bar: the product name on a light grey strip, then minimize,
 * maximize, restore and close buttons at the right. On each show it installs an event filter on
 * its top-level window, and readMaximized keeps maximized_ in step with that window's state.
 * updateButtons then shows either maximize or restore, and neither while CloudProvider reports no
 * sign-in. Dragging the strip starts a system move, a left double click toggles maximized, and
 * every button action runs through CaptionButton::click.
 */
#include "app/CustomWindowCaption.h"

#include "desktop/WindowUtil.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIFocusable.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {
const QString kProductName = QStringLiteral("Tessaro");
// Each button is 46 px wide and stretches to the caption's full height.
constexpr int kButtonWidth = 46;
} // namespace

// One of the caption's window buttons, drawn as a thin glyph.
class CaptionButton : public QWidget {
public:
    enum class Kind { minimize, maximize, restore, close };

    CaptionButton(Kind kind, std::function<void()> action, QWidget* parent = nullptr)
        : QWidget(parent), kind_(kind), action_(std::move(action)) {
        setFixedWidth(kButtonWidth);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::ArrowCursor);
        // The keyboard activation runs the same click as the mouse. The accessible name comes from
        // a function over S::current(), with close as the fallback after the switch.
        UIFocusable::make(this, [this] { click(); });
        UIAccessible::setName(this, [kind] {
            const S& s = S::current();
            switch (kind) {
            case Kind::minimize:
                return s.base_minimize();
            case Kind::maximize:
                return s.base_maximize();
            case Kind::restore:
                return s.base_restore();
            case Kind::close:
                break;
            }
            return s.base_close();
        });
    }

    // Performs a press as a click would.
    void click() {
        // What the click opens (a dialog over the caption, a minimized or
        // moved window) hides whether the pointer is still here: no hover
        // look until it moves over the button again.
        hovered_ = false;
        update();
        if (action_)
            action_();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The hover look needs both the tracked flag and underMouse. After click clears hovered_,
        // the button stays plain until a new hover event sets the flag again.
        const bool hot = hovered_ && underMouse();
        if (hot || pressed_) {
            // Close turns red when hot or pressed. The other buttons use the hover colour, or 14%
            // black while pressed.
            QColor bg = kind_ == Kind::close ? QColor(0xE8, 0x11, 0x23) : UIColor::hover();
            if (pressed_ && kind_ != Kind::close)
                bg = UIColorConfig::blackAt(0.14);
            p.fillRect(rect(), bg);
        }
        // The close glyph turns white only over its red hover background; pressed without hover it
        // keeps the text colour.
        QPen pen(kind_ == Kind::close && hot ? QColor(Qt::white) : UIColor::primaryText());
        pen.setWidthF(1.0);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPointF c = QRectF(rect()).center();
        // With h = 5, each glyph spans 10 px around the centre; for example, maximize is a 10 by
        // 10 square.
        const qreal h = 5; // half the glyph's extent
        switch (kind_) {
        case Kind::minimize:
            p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
            break;
        case Kind::maximize:
            p.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
            break;
        case Kind::restore:
            // Restore draws an 8 px front square moved down 2 px, plus a polyline for the visible
            // top and right edges of a back square offset up and to the right.
            p.drawRect(QRectF(c.x() - h, c.y() - h + 2, 2 * h - 2, 2 * h - 2));
            p.drawPolyline(QPolygonF(QList<QPointF>{{c.x() - h + 2, c.y() - h + 2},
                                                    {c.x() - h + 2, c.y() - h},
                                                    {c.x() + h, c.y() - h},
                                                    {c.x() + h, c.y() + h - 2},
                                                    {c.x() + h - 2, c.y() + h - 2}}));
            break;
        case Kind::close:
            p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
            p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
            break;
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) {
            pressed_ = true;
            update();
        }
        // The press is accepted even for other buttons, so it never reaches the caption beneath
        // and cannot start a window drag there.
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool wasPressed = pressed_;
        pressed_ = false;
        update();
        e->accept();
        // A click needs a left press that began here and a release inside the button, so dragging
        // off the button cancels it.
        if (wasPressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            click();
    }
    // A double click on a button is two clicks of the button, not of the caption.
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverMove ||
            e->type() == QEvent::HoverLeave) {
            // WA_Hover makes these events arrive. The button repaints only when the flag actually
            // changes.
            const bool in = e->type() != QEvent::HoverLeave;
            if (in != hovered_) {
                hovered_ = in;
                update();
            }
        }
        return QWidget::event(e);
    }

private:
    Kind kind_;
    std::function<void()> action_;
    bool pressed_ = false;
    bool hovered_ = false;
};

CustomWindowCaption::CustomWindowCaption(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CustomWindowCaption"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    minimize_ = new CaptionButton(CaptionButton::Kind::minimize, [this] {
        // Each action looks up the top-level window when pressed, not when the button is built.
        if (QWidget* w = window())
            w->showMinimized();
    });
    minimize_->setObjectName(kMinimizeName);
    maximize_ = new CaptionButton(CaptionButton::Kind::maximize, [this] {
        if (QWidget* w = window())
            w->showMaximized();
        // Reading the state right away swaps the buttons even before the caption's first show,
        // when no filter watches the window yet.
        readMaximized();
    });
    maximize_->setObjectName(kMaximizeName);
    restore_ = new CaptionButton(CaptionButton::Kind::restore, [this] {
        if (QWidget* w = window())
            w->showNormal();
        readMaximized();
    });
    restore_->setObjectName(kRestoreName);
    // The window does not close: the request goes to the Quit confirmation.
    close_ = new CaptionButton(CaptionButton::Kind::close, [this] {
        if (QWidget* w = window())
            w->close();
    });
    close_->setObjectName(kCloseName);

    // The stretch pushes the buttons to the right edge, leaving the left free for the painted name
    // and for dragging.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(minimize_);
    row->addWidget(maximize_);
    row->addWidget(restore_);
    row->addWidget(close_);

    // Sign-in changes from CloudProvider show or hide the maximize and restore buttons.
    connect(&CloudProvider::provider(), &CloudProvider::changed, this,
            &CustomWindowCaption::updateButtons);
    updateButtons();
}

CustomWindowCaption::~CustomWindowCaption() {
    // The watched window may outlive the caption, so its filter is removed here. QPointer is null
    // if the window was destroyed first.
    if (watched_)
        watched_->removeEventFilter(this);
}

QSize CustomWindowCaption::sizeHint() const {
    // Only the height is fixed here; the layout supplies the width.
    return {QWidget::sizeHint().width(), kPreferredHeight};
}

void CustomWindowCaption::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The top-level window is certain only once shown, so watching starts here and is checked
    // again on every show.
    watchWindow();
}

void CustomWindowCaption::watchWindow() {
    QWidget* w = window();
    // Nothing to do if the caption is its own window or already watches this one. A different
    // top-level window replaces the old filter.
    if (w == this || w == watched_)
        return;
    if (watched_)
        watched_->removeEventFilter(this);
    watched_ = w;
    w->installEventFilter(this);
    readMaximized();
}

void CustomWindowCaption::readMaximized() {
    // A caption that is its own window always counts as not maximized.
    const bool now = window() != this && window()->isMaximized();
    if (now != maximized_) {
        maximized_ = now;
        updateButtons();
    }
}

void CustomWindowCaption::updateButtons() {
    // While signed out both buttons hide, whatever the window state.
    const bool signedIn = CloudProvider::provider().isLogin();
    maximize_->setVisible(signedIn && !maximized_);
    restore_->setVisible(signedIn && maximized_);
}

void CustomWindowCaption::toggleMaximized() {
    QWidget* w = window();
    // Skipped when the caption has no separate window, or when WindowUtil reports the window as
    // not resizable.
    if (w == this || !WindowUtil::instance().isResizable())
        return;
    if (w->isMaximized())
        w->showNormal();
    else
        w->showMaximized();
    readMaximized();
}

bool CustomWindowCaption::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_ && event->type() == QEvent::WindowStateChange)
        readMaximized();
    // The event is passed on unchanged, since the filter only observes the state change.
    return QWidget::eventFilter(watched, event);
}

void CustomWindowCaption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A fixed light grey rather than a palette colour. The name is vertically centred, 12 px in
    // from the left edge.
    p.fillRect(rect(), QColor(0xF5, 0xF5, 0xF5));
    const UITextStyle style = UITextStyles::kit(12, 400, UIColor::primaryText());
    p.setFont(style.font());
    p.setPen(*style.color);
    p.drawText(QRect(12, 0, width() - 12, height()), Qt::AlignLeft | Qt::AlignVCenter,
               kProductName);
}

void CustomWindowCaption::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    e->accept();
    // Only the start point is recorded here; mouseMoveEvent decides whether the press becomes a
    // drag.
    dragFrom_ = e->globalPosition().toPoint();
}

void CustomWindowCaption::mouseMoveEvent(QMouseEvent* e) {
    // The move starts once the pointer has really moved, so that a double
    // click still reaches the caption.
    if (!dragFrom_ || !(e->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    e->accept();
    // Take a drag distance of 10: moving 3 px right and 4 px down gives a Manhattan length of 7,
    // which starts no move.
    if ((e->globalPosition().toPoint() - *dragFrom_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    // Clearing the start first means later moves in the same press do not start a second system
    // move.
    dragFrom_.reset();
    // windowHandle is null until the native window exists, and then no move happens.
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
}

void CustomWindowCaption::mouseReleaseEvent(QMouseEvent* e) {
    // Clearing the point on release stops a later hover with the button down from counting as a
    // drag.
    dragFrom_.reset();
    QWidget::mouseReleaseEvent(e);
}

void CustomWindowCaption::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    e->accept();
    // Only a left double click toggles, and toggleMaximized applies its own resizable check.
    toggleMaximized();
}

void CustomWindowCaption::enterEvent(QEnterEvent* e) {
    // Moving onto the caption ends typing: an open field loses its focus.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    QWidget::enterEvent(e);
}
