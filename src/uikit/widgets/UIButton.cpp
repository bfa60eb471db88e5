/*
 * Implements the kit's button, a widget that paints a rounded box from a style resolved against
 * its current interaction states and places a single child inside it by hand. setStyle merges the
 * given style with the kit's main style and picks the size policies. Every change of action,
 * hover, press, selection or Tab-stop flag runs applyState, which refreshes the focus policy,
 * palette, font and cursor and repaints. Mouse and key handlers keep a pressed flag and end in
 * click, which emits clicked and then runs the action unless the button has been deleted. Static
 * factories wrap a text or icon child with preset sizes and styles.
 */
#include "uikit/widgets/UIButton.h"

#include "uikit/overlay/UIModalGuard.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UIConstant.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIPaint.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QtMath>
#include <cmath>

namespace {
UIText* buttonText(const QString& text, int maxLines) {
    auto* t = new UIText(text);
    t->setMaxLines(maxLines);
    t->setOverflow(UITextOverflow::clip);
    t->setAlignment(Qt::AlignCenter);
    return t;
}

// An unbounded or NaN style size gives the fallback; a finite one is rounded up, so 35.2 becomes
// 36 and infinity becomes the fallback.
int finiteOr(qreal v, int fallback) {
    return std::isfinite(v) ? qCeil(v) : fallback;
}

// Only Expanding and MinimumExpanding carry ExpandFlag; Preferred, Maximum and Fixed do not.
bool expands(QWidget* w, Qt::Orientation o) {
    const QSizePolicy sp = w->sizePolicy();
    return (o == Qt::Horizontal ? sp.horizontalPolicy() : sp.verticalPolicy()) &
           QSizePolicy::ExpandFlag;
}
} // namespace

UIButton::UIButton(Action onPressed, QWidget* child, const Options& options, QWidget* parent)
    : QWidget(parent), _onPressed(std::move(onPressed)), _child(child), _opts(options) {
    UIAccessible::install();
    setAttribute(Qt::WA_Hover);
    if (!_opts.key.isEmpty())
        setObjectName(_opts.key);
    if (_child) {
        _child->setParent(this);
        // The child ignores the mouse so every press and hover reaches this button's handlers.
        _child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setStyle(options.style);
}

void UIButton::setStyle(const std::optional<UIButtonStyle>& style) {
    // The application sets no theme-wide button style, so the kit default closes the chain.
    _style = style.value_or(UIButtonStyle{}).merge(UIButtonStyles::mainStyle(0));
    QSizePolicy sp;
    // Resolving with no states gives the base minimum size, from which the policies are chosen.
    const auto r = _style.resolve({});
    // A given width is Fixed; an infinite style minimum width means a full-width button
    // (Expanding); otherwise Maximum lets it shrink below its hint.
    sp.setHorizontalPolicy(_opts.width                             ? QSizePolicy::Fixed
                           : !std::isfinite(r.minimumSize.width()) ? QSizePolicy::Expanding
                                                                   : QSizePolicy::Maximum);
    sp.setVerticalPolicy(_opts.height                             ? QSizePolicy::Fixed
                         : !std::isfinite(r.minimumSize.height()) ? QSizePolicy::Expanding
                                                                  : QSizePolicy::Fixed);
    setSizePolicy(sp);
    applyState();
    updateGeometry();
}

void UIButton::setOnPressed(Action onPressed) {
    _onPressed = std::move(onPressed);
    // Dropping the action also drops a press in progress, so a disabled button never paints as
    // pressed.
    if (!_onPressed)
        _pressed = false;
    applyState();
}

void UIButton::setTabStop(bool tabStop) {
    _tabStop = tabStop;
    applyState();
}

void UIButton::setSelected(bool selected) {
    _selected = selected;
    applyState();
}

UIStates UIButton::states() const {
    UIStates s;
    if (!_onPressed)
        s |= UIState::disabled;
    // Hover and press count only while there is an action, so a disabled button shows at most
    // disabled and selected.
    if (_hovered && _onPressed)
        s |= UIState::hovered;
    if (_pressed && _onPressed)
        s |= UIState::pressed;
    if (_selected)
        s |= UIState::selected;
    return s;
}

UIButtonStyle::Resolved UIButton::resolved() const {
    return _style.resolve(states());
}

void UIButton::applyState() {
    // Only a button that can act is a Tab stop.  One that stops acting while
    // focused (a countdown starts) hands the focus on rather than dropping it.
    setFocusPolicy(_onPressed && _tabStop ? Qt::TabFocus : Qt::NoFocus);
    // The focus is cleared only when the modal guard cannot pass it to another widget.
    if (!_onPressed && hasFocus() && !UIModalGuard::focusNext(this))
        clearFocus();
    const auto r = resolved();
    QPalette pal = palette();
    // All three groups are set so the child's text keeps the style's foreground colour when the
    // window is inactive or the widget is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(group, role, r.foregroundColor);
    setPalette(pal);
    setFont(r.textStyle.font());
    setCursor(r.mouseCursor);
    update();
}

QRect UIButton::boxRect() const {
    return rect().marginsRemoved(_opts.margin);
}

// Example: a 60x20 child with 16 px side padding and 8 px top and bottom padding gives 92x36. A
// style minimum of 0x40 raises this to 92x40, and a given width of 120 replaces 92. Margins are
// then added outside.
QSize UIButton::contentHint(bool minimum) const {
    const auto r = _style.resolve(states());
    QSize c = _child ? (minimum ? _child->minimumSizeHint() : _child->sizeHint()) : QSize();
    // With a fixed width, a wrapping child is measured at that width minus the padding; width 86
    // with 24 px of padding measures it at 62.
    if (_child && !minimum && _child->hasHeightForWidth() && _opts.width) {
        const int avail = *_opts.width - qCeil(r.padding.left() + r.padding.right());
        c.setHeight(_child->heightForWidth(qMax(0, avail)));
    }
    c.rwidth() = qMax(0, c.width());
    c.rheight() = qMax(0, c.height());
    int w = c.width() + qCeil(r.padding.left() + r.padding.right());
    int h = c.height() + qCeil(r.padding.top() + r.padding.bottom());
    w = qMax(w, finiteOr(r.minimumSize.width(), 0));
    h = qMax(h, finiteOr(r.minimumSize.height(), 0));
    w = qMin(w, finiteOr(r.maximumSize.width(), w));
    h = qMin(h, finiteOr(r.maximumSize.height(), h));
    if (_opts.width)
        w = *_opts.width;
    if (_opts.height)
        h = *_opts.height;
    return {w + _opts.margin.left() + _opts.margin.right(),
            h + _opts.margin.top() + _opts.margin.bottom()};
}

QSize UIButton::sizeHint() const {
    return contentHint(false);
}

QSize UIButton::minimumSizeHint() const {
    QSize s = contentHint(true);
    // A button without a fixed width may shrink to the style's minimum width, ignoring its
    // content, and the text is then clipped.
    if (!_opts.width && sizePolicy().horizontalPolicy() != QSizePolicy::Fixed) {
        const auto r = _style.resolve(states());
        s.setWidth(finiteOr(r.minimumSize.width(), 0) + _opts.margin.left() + _opts.margin.right());
    }
    return s;
}

void UIButton::layoutChild() {
    if (!_child)
        return;
    const auto r = resolved();
    // The child is placed in the box minus the style padding, not in the whole widget.
    const QRect area = boxRect().marginsRemoved(r.padding.toMargins());
    QSize hint = _child->sizeHint();
    // An expanding child fills the width; any other keeps its hint width, raised to its minimum
    // hint but never past the area.
    int w = expands(_child, Qt::Horizontal) ? area.width() : qMin(hint.width(), area.width());
    w = qMax(w, qMin(_child->minimumSizeHint().width(), area.width()));
    // The height follows the chosen width for wrapping text, then is capped to the area.
    int h = _child->hasHeightForWidth() ? _child->heightForWidth(w) : hint.height();
    if (expands(_child, Qt::Vertical))
        h = area.height();
    h = qMin(h, area.height());
    // The style's alignment places the child, mirrored in right-to-left layouts.
    const QRect box = QStyle::alignedRect(layoutDirection(), r.alignment, QSize(w, h), area);
    _child->setGeometry(box);
}

void UIButton::resizeEvent(QResizeEvent*) {
    layoutChild();
}

bool UIButton::event(QEvent* e) {
    // A child whose hint changes posts LayoutRequest here, so the button's own hint and the
    // child's place are both refreshed.
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        layoutChild();
    }
    return QWidget::event(e);
}

void UIButton::paintEvent(QPaintEvent*) {
    const auto r = resolved();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    // The radius is capped at half the shorter side, so a large radius gives a pill: 36 px high
    // with radius 100 draws radius 18.
    const qreal radius = qMin(r.radius, qMin(box.width(), box.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    p.fillPath(shape, r.backgroundColor);
    if (r.overlayColor.alpha() > 0)
        p.fillPath(shape, r.overlayColor);
    if (r.side && r.side->width > 0 && r.side->color.alpha() > 0) {
        // The stroke is inset by half its width so all of it lies inside the box, and the inner
        // radius shrinks to match the rounded edge.
        const qreal half = r.side->width / 2;
        const QRectF inner = box.adjusted(half, half, -half, -half);
        const qreal ir = qMax<qreal>(0, radius - half);
        p.setPen(QPen(r.side->color, r.side->width));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(inner, ir, ir);
    }
    if (UIPaint::showsFocusRing(this))
        UIPaint::focusRing(p, box, radius);
}

void UIButton::mousePressEvent(QMouseEvent* e) {
    // Presses in the margin, with another button, or on a disabled button are ignored so they
    // reach the parent.
    if (e->button() != Qt::LeftButton || !_onPressed || !boxRect().contains(e->pos())) {
        e->ignore();
        return;
    }
    _pressed = true;
    applyState();
    e->accept();
}

void UIButton::mouseMoveEvent(QMouseEvent* e) {
    // Moving outside the widget cancels the press for good; coming back does not restore it.
    if (_pressed && !rect().contains(e->pos())) {
        // Leaving the button cancels the tap.
        _pressed = false;
        applyState();
    }
}

void UIButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !_pressed) {
        e->ignore();
        return;
    }
    _pressed = false;
    applyState();
    // A release outside the box only ends the press without acting.
    if (boxRect().contains(e->pos()))
        click();
}

void UIButton::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click counts as a normal press, so two quick taps act twice.
    mousePressEvent(e);
}

void UIButton::keyPressEvent(QKeyEvent* e) {
    if (!_onPressed) {
        QWidget::keyPressEvent(e);
        return;
    }
    // _keys decides each key: spaceDown shows the press and waits for the release, activate acts
    // at once, and taken is consumed without acting.
    switch (_keys.press(e)) {
    case UIKeyActivation::Step::ignored:
        QWidget::keyPressEvent(e);
        return;
    case UIKeyActivation::Step::spaceDown:
        _pressed = true;
        applyState();
        break;
    case UIKeyActivation::Step::activate:
        e->accept();
        click();
        return;
    case UIKeyActivation::Step::taken:
        break;
    }
    e->accept();
}

void UIButton::keyReleaseEvent(QKeyEvent* e) {
    // Only a release that _keys reports as activate acts; any other goes to the base handler.
    if (_keys.release(e) != UIKeyActivation::Step::activate) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    e->accept();
    _pressed = false;
    applyState();
    click();
}

void UIButton::focusInEvent(QFocusEvent* e) {
    UIPaint::noteFocusIn(this, e->reason());
    update();
    QWidget::focusInEvent(e);
}

void UIButton::focusOutEvent(QFocusEvent* e) {
    // Losing the focus while Space is held cancels the press.
    if (_keys.spaceDown()) {
        _keys.reset();
        _pressed = false;
        applyState();
    }
    update();
    QWidget::focusOutEvent(e);
}

void UIButton::click() {
    if (!_onPressed)
        return;
    QPointer<UIButton> self(this);
    Action action = _onPressed; // the action may replace or delete this button
    emit clicked();
    // If a clicked handler deleted the button, the copied action is not run.
    if (self)
        action();
}

void UIButton::enterEvent(QEnterEvent*) {
    _hovered = true;
    applyState();
}

void UIButton::leaveEvent(QEvent*) {
    _hovered = false;
    // Leaving also ends a press, so a mouse release later cannot act.
    _pressed = false;
    applyState();
}

UIButton* UIButton::text(Action onPressed, const QString& text, const Options& o, QWidget* parent) {
    // Unlike the other factories, the text child here is made with maxLines 0 instead of 1.
    return new UIButton(std::move(onPressed), buttonText(text, 0), o, parent);
}

UIButton* UIButton::primary(Action onPressed, const QString& text, const Options& o,
                            QWidget* parent) {
    Options opts = o;
    if (!opts.style)
        opts.style = UIButtonStyles::primaryStyle();
    // A caller's style is kept; only a missing one becomes the primary style.
    return new UIButton(std::move(onPressed), buttonText(text, 1), opts, parent);
}

UIButton* UIButton::secodary(Action onPressed, const QString& text, const Options& o,
                             QWidget* parent) {
    Options opts;
    opts.margin = o.margin;
    opts.key = o.key;
    opts.style = o.style ? o.style : UIButtonStyles::secondaryStyle();
    return new UIButton(std::move(onPressed), buttonText(text, 1), opts, parent);
}

UIButton* UIButton::normal(Action onPressed, const UIButtonStyle& style, const QString& text,
                           QWidget* parent) {
    return new UIButton(std::move(onPressed), buttonText(text, 1),
                        {.width = 86, .height = 36, .style = style}, parent);
}

UIButton* UIButton::icon(QWidget* icon, Action onPressed, QWidget* parent) {
    return new UIButton(std::move(onPressed), icon,
                        {.width = 36, .height = 36, .style = UIButtonStyles::iconStyle()}, parent);
}

UIButton* UIButton::deskPrimarySmall(Action onPressed, const QString& text, const Options& o,
                                     QWidget* parent) {
    // The style is always the small desk primary style; a style or margin in the options is not
    // used.
    return new UIButton(std::move(onPressed), buttonText(text, 1),
                        {.width = o.width,
                         .height = o.height,
                         .style = UIButtonStyles::deskPrimarySmallStyle(),
                         .key = o.key},
                        parent);
}

UIButton* UIButton::deskWarningSmall(Action onPressed, const QString& text, QWidget* parent) {
    return new UIButton(std::move(onPressed), buttonText(text, 1),
                        {.style = UIButtonStyles::deskWarningSmallStyle()}, parent);
}

UIButton* UIButton::deskSecodarySmall(Action onPressed, const QString& text, const Options& o,
                                      QWidget* parent) {
    return new UIButton(std::move(onPressed), buttonText(text, 1),
                        {.width = o.width,
                         .height = o.height,
                         .style = UIButtonStyles::deskSecondarySmallStyle(),
                         .key = o.key},
                        parent);
}

UIButton* UIButton::danger(Action onPressed, const QString& text, QWidget* parent) {
    return new UIButton(std::move(onPressed), buttonText(text, 1),
                        {.height = 46, .style = UIButtonStyles::dangerStyle()}, parent);
}

UIButton* UIButton::dangerDesk(Action onPressed, const QString& text, QWidget* parent) {
    return new UIButton(std::move(onPressed), buttonText(text, 1),
                        {.width = 315, .height = 40, .style = UIButtonStyles::dangerDeskStyle()},
                        parent);
}
