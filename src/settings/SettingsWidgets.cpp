/*
 * Builds the small pieces the settings dialogs share. Panel paints a rounded fill. Tap and
 * LinkText turn a left-button release inside their bounds, or keyboard activation through
 * UIFocusable, into a callback. The free functions assemble a panel column, a header row with a
 * close glyph, and a modal route. The close glyph reaches closeRouteOf, which closes the UIRoute
 * found around the dialog. showModal pushes the route onto the context's navigator, falling back
 * to the root navigator.
 */
#include "settings/SettingsWidgets.h"

#include "l10n/S.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIFocusable.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace settingsui {

Panel::Panel(qreal radius, QColor color, QWidget* parent)
    : QWidget(parent), radius_(radius), color_(color) {}

// Fills only the rounded outline of the whole rect, so the corners stay transparent and child
// widgets paint on top of the fill.
void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, color_);
}

Tap::Tap(QWidget* child, std::function<void()> onTap, const QString& name, QWidget* parent)
    : QWidget(parent), child_(child), onTap_(std::move(onTap)) {
    if (!name.isEmpty())
        setObjectName(name);
    // With zero margins and spacing the Tap takes exactly the child's size, so the clickable area
    // matches what is drawn.
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    if (child) {
        // Mouse events pass through the child to this Tap, so the child cannot swallow the press
        // or release.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->addWidget(child);
    }
    setCursor(Qt::PointingHandCursor);
    UIFocusable::make(this, [this] {
        const auto tap = onTap_; // the tap may delete this widget
        if (tap)
            tap();
    });
}

// Accepting the press makes Qt send the matching release here and keeps the click from reaching
// the parent.
void Tap::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

void Tap::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    // A release outside the rect runs nothing, so dragging off the widget before letting go
    // cancels the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
        onTap_();
}

LinkText::LinkText(const QString& text, qreal size, QColor color, std::function<void()> onTap,
                   QWidget* parent)
    : QWidget(parent), text_(text), size_(size), color_(color), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // A fixed policy makes the layout use sizeHint exactly, so the box hugs the text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A link as the sign-in page's: a Tab stop that Enter and Space press.
    // Made one before it is named: naming it makes its reading.
    UIFocusable::make(
        this,
        [this] {
            const auto tap = onTap_; // the tap may delete this widget
            if (tap)
                tap();
        },
        QAccessible::Link, 4);
    setAccessibleName(text_);
}

// updateGeometry is needed because sizeHint depends on the text width; without it the layout would
// keep the old size.
void LinkText::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text_);
    updateGeometry();
    update();
}

// sizeHint and paintEvent share this font, so the measured size and the painted text agree.
QFont LinkText::font() const {
    QFont f = UITextStyles::kit(size_, 400, color_).font();
    f.setUnderline(true);
    return f;
}

QSize LinkText::sizeHint() const {
    const QFontMetrics m(font());
    // Two extra pixels in each direction leave room around the centred text: an advance of 50 and
    // a height of 16 give 52×18.
    return {m.horizontalAdvance(text_) + 2, m.height() + 2};
}

void LinkText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

void LinkText::mousePressEvent(QMouseEvent* e) {
    e->accept();
}

void LinkText::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
        onTap_();
}

// The widget has no parent; the layout it is added to takes it. Auto-fill with the Window role is
// what paints the colour.
QWidget* hLine(QColor color, int height) {
    auto* line = new QWidget;
    line->setFixedHeight(height);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, color);
    line->setPalette(pal);
    return line;
}

// The panel uses Panel's default radius and colour. The caller fills the returned column, whose
// spacing is 0.
QVBoxLayout* panelColumn(QWidget* dialog, QMargins margins) {
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new Panel(8);
    outer->addWidget(panel);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(margins);
    v->setSpacing(0);
    return v;
}

Tap* closeGlyph(QColor color, std::function<void()> onTap, const QString& name) {
    auto* tap = new Tap(new QNFontIcon(QNIcons::close, 20, color), std::move(onTap), name);
    // The name is given as a function rather than a fixed string, so it is read from the current
    // catalog.
    UIAccessible::setName(tap, [] { return S::current().base_close(); });
    return tap;
}

QWidget* dialogHeader(QWidget* dialog, QWidget* title, QColor closeColor, const QString& closeName,
                      int height, QMargins margins) {
    auto* header = new QWidget;
    // A height of 0 or less leaves the header's height to its layout.
    if (height > 0)
        header->setFixedHeight(height);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(margins);
    hl->addWidget(title, 1, Qt::AlignVCenter);
    // The guard makes a close tap do nothing once the dialog has been destroyed.
    QPointer<QWidget> self(dialog);
    hl->addWidget(closeGlyph(
                      closeColor,
                      [self] {
                          if (self)
                              closeRouteOf(self);
                      },
                      closeName),
                  0, Qt::AlignVCenter);
    return header;
}

UIRouteResult showModal(QWidget* context, UIRoute::Builder builder) {
    // A null context, or one with no navigator, falls back to the root navigator. With no
    // navigator at all, nothing is shown and an already completed result is returned.
    UINavigator* navigator = context ? UINavigator::of(context) : nullptr;
    if (!navigator)
        navigator = UIRouter::rootNavigator();
    if (!navigator)
        return UIRouteResult::completed();
    UIModalRoute::Options options;
    options.barrierDismissible = true;
    options.escapeDismisses = true;
    return navigator->push(new UIModalRoute(std::move(builder), {}, options));
}

void closeRouteOf(QWidget* w) {
    // A widget outside any route is left alone.
    if (UIRoute* route = UIRoute::of(w))
        route->close();
}

} // namespace settingsui
