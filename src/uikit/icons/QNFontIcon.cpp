/*
 * Draws one glyph of the icon font, turned by quarter turns and mirrored in right-to-left layout
 * when the icon asks for it. UIIconTheme stores a colour and an opacity as dynamic properties on a
 * subtree's root. An icon without its own colour walks up its parents to the nearest widget with
 * the opacity property, and takes that colour and opacity.
 */
#include "uikit/icons/QNFontIcon.h"

#include "uikit/icons/UIIconFont.h"

#include <QPainter>
#include <QtMath>

namespace {
const char* kThemeColor = "_uiIconThemeColor";
const char* kThemeOpacity = "_uiIconThemeOpacity";
} // namespace

void UIIconTheme::apply(QWidget* root, std::optional<QColor> color, qreal opacity) {
    if (!root)
        return;
    // An absent colour stores an invalid QVariant, so icons keep their palette colour but still
    // take the opacity.
    root->setProperty(kThemeColor, color ? QVariant(*color) : QVariant());
    root->setProperty(kThemeOpacity, opacity);
    root->update();
}

QNFontIcon::QNFontIcon(UIIconData icon, qreal size, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), _icon(icon), _size(size), _color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

void QNFontIcon::setIcon(UIIconData icon) {
    _icon = icon;
    update();
}

void QNFontIcon::setColor(std::optional<QColor> color) {
    _color = color;
    update();
}

void QNFontIcon::setQuarterTurns(int turns) {
    // Keeps turns in 0..3 for negative input too: -1 becomes ((-1 % 4) + 4) % 4 = 3.
    _turns = ((turns % 4) + 4) % 4;
    update();
}

QColor QNFontIcon::effectiveColor() const {
    if (_color)
        return *_color;
    QColor c = palette().color(QPalette::WindowText);
    // The opacity property marks a themed root. The nearest one wins, and the loop stops there.
    // Opacity 0.5 on an opaque colour gives alpha 0.5.
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        const QVariant opacity = w->property(kThemeOpacity);
        if (!opacity.isValid())
            continue;
        const QVariant themed = w->property(kThemeColor);
        if (themed.isValid())
            c = themed.value<QColor>();
        const qreal o = opacity.toReal();
        if (o != 1.0)
            c.setAlphaF(float(c.alphaF() * o));
        break;
    }
    return c;
}

QSize QNFontIcon::sizeHint() const {
    const int s = qCeil(_size);
    return {s, s};
}

void QNFontIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(0, 0, width(), height());
    // Moving the origin to the centre makes the mirror and the rotation turn about the middle of
    // the box.
    p.translate(box.center());
    qreal angle = 90.0 * _turns;
    if (_icon.matchTextDirection && layoutDirection() == Qt::RightToLeft)
        p.scale(-1, 1);
    p.rotate(angle);
    p.translate(-box.center());
    p.setFont(UIIconFont::font(_size));
    p.setPen(effectiveColor());
    const char32_t cp = _icon.codePoint();
    p.drawText(box, Qt::AlignCenter, QString::fromUcs4(&cp, 1));
}
