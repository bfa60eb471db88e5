/*
 * Shows a dark tip bubble while the pointer is over the button and removes it when the pointer
 * leaves or the button is hidden. showTip builds a TipBubble and hands it to the overlay host's
 * dialog layer when there is one, else to the window. It then places the bubble under the button,
 * kept inside horizontally and moved above when it would run off the bottom. _bubble is a
 * QPointer, so a bubble deleted elsewhere reads as null and the next hover builds a new one.
 */
#include "uikit/widgets/UITooltipButton.h"

#include "uikit/overlay/UIOverlayHost.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
class TipBubble : public QWidget {
public:
    explicit TipBubble(const QString& text) {
        // Mouse events go to whatever lies beneath, so the bubble never takes clicks or hovers.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(8, 4, 8, 4);
        auto* t = new UIText(text, UITextStyles::kit(14, 400, UIColor::white()));
        l->addWidget(t);
        setMinimumHeight(24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Black at 75% opacity behind the white text.
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.75f));
        p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
};
} // namespace

UITooltipButton::UITooltipButton(QWidget* child, const QString& tooltip, int height,
                                 QWidget* parent)
    : QWidget(parent), _tip(tooltip) {
    setFixedSize(40, height);
    setAttribute(Qt::WA_Hover);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (child)
        l->addWidget(child, 0, Qt::AlignCenter);
}

UITooltipButton::~UITooltipButton() {
    // The bubble belongs to the host or the window, not to this widget, so it would outlive the
    // button without this.
    if (_bubble)
        _bubble->deleteLater();
}

void UITooltipButton::showTip() {
    // One bubble at a time; an empty tip shows nothing.
    if (_bubble || _tip.isEmpty())
        return;
    QWidget* top = window();
    auto* bubble = new TipBubble(_tip);
    if (UIOverlayHost* host = UIOverlayHost::of(this)) {
        host->addOverlay(bubble, UIOverlayHost::Layer::dialogs, false);
        // Positions are then computed in the host's coordinates rather than the window's.
        top = host;
    } else {
        bubble->setParent(top);
    }
    // Sizes the bubble to its text first, since placing it needs its width and height.
    bubble->adjustSize();
    // Below the child, centred on it, kept inside the window.
    const QPoint centre = mapTo(top, rect().center());
    // Example: a centre at x=100 and an 80-wide bubble give x=60, 24 px below the centre.
    QPoint pos(centre.x() - bubble->width() / 2, centre.y() + 24);
    // Example: a 300-wide top keeps x in 0..220; qMax keeps the range valid when the bubble is
    // wider than the window, and x is then 0.
    pos.setX(qBound(0, pos.x(), qMax(0, top->width() - bubble->width())));
    if (pos.y() + bubble->height() > top->height())
        pos.setY(mapTo(top, QPoint(0, 0)).y() - bubble->height() - 4);
    bubble->move(pos);
    bubble->show();
    bubble->raise();
    _bubble = bubble;
}

void UITooltipButton::hideTip() {
    if (_bubble)
        _bubble->deleteLater();
    // Cleared even when the bubble is already gone, so the next showTip starts fresh.
    _bubble = nullptr;
}

void UITooltipButton::enterEvent(QEnterEvent*) {
    showTip();
}

void UITooltipButton::leaveEvent(QEvent*) {
    hideTip();
}

// A button hidden under the pointer drops its tip too.
void UITooltipButton::hideEvent(QHideEvent*) {
    hideTip();
}
