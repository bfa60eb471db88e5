/*
 * Paints the pictures of the bind screens with QPainter, choosing one of three drawings by
 * comparing the asset string with the known names, and gives the bind pages shared helpers for
 * selectable text, scrolling page bodies, row padding and the page ground. A BindPicture keeps the
 * size it was built with, and setAsset only changes the string and repaints.
 */
#include "device/bind/BindArt.h"

#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UISelectableText.h"

#include <QPainter>
#include <QPainterPath>

BindPicture::BindPicture(QString asset, QSize size, QWidget* parent)
    : QWidget(parent), _asset(std::move(asset)), _size(size) {
    // The fixed size makes the widget's real size match sizeHint, so layouts never stretch or
    // shrink the picture.
    setFixedSize(size);
}

void BindPicture::setAsset(const QString& asset) {
    _asset = asset;
    // Only schedules a repaint; the new asset is read at the next paintEvent.
    update();
}

void BindPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The one-pixel inset keeps antialiased edges inside the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal side = qMin(box.width(), box.height());
    // A square centred in the box with the shorter side: a 99 x 99 widget gives a 97 x 97 box at
    // (1, 1) and the same square.
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // Exact string comparison: any asset that is neither result mark nor findDevice, the empty
    // string included, gets the model picture below.
    if (_asset == QLatin1String(bindSuccess) || _asset == QLatin1String(bindError)) {
        const bool ok = _asset == QLatin1String(bindSuccess);
        p.setPen(Qt::NoPen);
        p.setBrush(ok ? UIColor::primary() : UIColor::dangerFont());
        p.drawEllipse(square);
        // Pen width and mark size scale with the square: side 97 gives a pen about 7.8 wide and r
        // about 21.3.
        QPen pen(Qt::white, side * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const QPointF c = square.center();
        const qreal r = side * 0.22;
        if (ok) {
            QPainterPath tick;
            tick.moveTo(c + QPointF(-r, 0));
            tick.lineTo(c + QPointF(-r / 3, r * 0.7));
            tick.lineTo(c + QPointF(r, -r * 0.6));
            p.drawPath(tick);
        } else {
            p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
            p.drawLine(c + QPointF(r, -r), c + QPointF(-r, r));
        }
        return;
    }
    if (_asset == QLatin1String(findDevice)) {
        // A laptop and a KVM box on one network.
        p.setPen(QPen(UIColor::primary(), 2));
        p.setBrush(QColor(0xE9, 0xF0, 0xF2));
        const QRectF screen(box.width() * 0.1, box.height() * 0.2, box.width() * 0.45,
                            box.height() * 0.45);
        p.drawRoundedRect(screen, 4, 4);
        p.drawRect(QRectF(screen.left() - 8, screen.bottom(), screen.width() + 16, 6));
        const QRectF kvm(box.width() * 0.65, box.height() * 0.45, box.width() * 0.25,
                         box.height() * 0.2);
        p.drawRoundedRect(kvm, 3, 3);
        p.setPen(QPen(UIColor::primary(), 1.5, Qt::DashLine));
        p.drawLine(QPointF(screen.right(), screen.center().y()),
                   QPointF(kvm.center().x(), kvm.top()));
        return;
    }
    // A model picture: a small KVM box with its status light.
    p.setPen(QPen(QColor(0xB8, 0xC4, 0xC7), 1));
    p.setBrush(QColor(0xF2, 0xF5, 0xF6));
    const QRectF body(box.left(), box.top() + box.height() * 0.2, box.width(), box.height() * 0.6);
    p.drawRoundedRect(body, 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(UIColor::primary());
    // The light's diameter is a fifth of the body height but at least 2; it sits one diameter in
    // from the right edge, vertically centred.
    const qreal d = qMax<qreal>(2, body.height() * 0.2);
    p.drawEllipse(QRectF(body.right() - d * 2, body.center().y() - d / 2, d, d));
}

#include "uikit/inputs/UISingletInput.h"
#include "uikit/theme/UITextStyle.h"
#include "uikit/widgets/UIScroll.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace bindui {

QLabel* selectableText(const QString& text, const UITextStyle& style) {
    return uiSelectableText(text, style);
}

QWidget* pageBody(QWidget* content, int margin) {
    auto* inner = new QWidget;
    auto* l = new QVBoxLayout(inner);
    l->setContentsMargins(margin, margin, margin, margin);
    l->addWidget(content);
    l->addStretch(1);
    // The kit's scroll area: no Tab stop of its own, the rows are the stops.
    QScrollArea* scroll = UIScroll::vertical(inner);
    // A horizontal bar appears only when the content is wider than the viewport.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Neither viewport nor content fills its background, so the ground painted by fillPage shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    return scroll;
}

QMargins rowPadding() {
    // Horizontal padding only, the same as UISingletInput::rowPadding, so labels line up with the
    // input row's label.
    return {UISingletInput::rowPadding, 0, UISingletInput::rowPadding, 0};
}

void fillPage(QWidget* page) {
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, UIColor::mainBg());
    page->setPalette(pal);
    // With auto-fill, Qt paints the Window colour behind the children.
    page->setAutoFillBackground(true);
}

} // namespace bindui
