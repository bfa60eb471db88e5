#include "CustomPopupMenu.h"

#include "nav/UINavigator.h"
#include "theme/UIColor.h"
#include "widgets/UIPaint.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
QPointer<CustomPopupMenuEntry>& slot() {
    static QPointer<CustomPopupMenuEntry> entry;
    return entry;
}

UIBoxShadow cardShadow() {
    return {QColor::fromRgbF(0, 0, 0, 0.1f), QPointF(0, 4), 8, 0};
}

void removeEntry(CustomPopupMenuEntry* e) {
    if (!e)
        return;
    e->hide();
    e->deleteLater();
}
} // namespace

CustomPopupMenuEntry::CustomPopupMenuEntry(QWidget* anchor, const QList<QWidget*>& children,
                                           std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), _anchor(anchor), _onDismiss(std::move(onDismiss)) {
    setAttribute(Qt::WA_NoSystemBackground);
    _card = new QWidget(this);
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(0, paddingV, 0, paddingV);
    column->setSpacing(0);
    for (QWidget* c : children)
        if (c)
            column->addWidget(c);
    _card->setFixedWidth(cardWidth);
    if (_anchor)
        _anchor->installEventFilter(this);
}

QRect CustomPopupMenuEntry::cardGeometry() const {
    return _card->geometry();
}

void CustomPopupMenuEntry::place() {
    const bool laidOut = _anchor && _anchor->isVisible() && _anchor->width() > 0 &&
                         _anchor->height() > 0 && width() > 0 && height() > 0;
    if (!laidOut) {
        _card->hide(); // no box to anchor to: an empty card
    } else {
        const QPoint tl = _anchor->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
        const int left = tl.x() + _anchor->width() + overhangRight - cardWidth;
        const int top = tl.y() + _anchor->height() + gapBelowAnchor;
        _card->setGeometry(left, top, cardWidth, _card->sizeHint().height());
        _card->show();
    }
    // The caption strip is left to the page beneath; the card stays clickable.
    QRegion catcher(0, captionHeight, qMax(0, this->width()), qMax(0, height() - captionHeight));
    if (_card->isVisible())
        catcher += _card->geometry().adjusted(-12, -12, 12, 12);
    setMask(catcher);
    update();
}

void CustomPopupMenuEntry::resizeEvent(QResizeEvent*) {
    place();
}

bool CustomPopupMenuEntry::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show)
        place();
    return QWidget::event(e);
}

bool CustomPopupMenuEntry::eventFilter(QObject* watched, QEvent* e) {
    if (watched == _anchor && (e->type() == QEvent::Move || e->type() == QEvent::Resize ||
                               e->type() == QEvent::Show || e->type() == QEvent::Hide))
        place();
    return QWidget::eventFilter(watched, e);
}

void CustomPopupMenuEntry::paintEvent(QPaintEvent*) {
    if (!_card->isVisible())
        return;
    QPainter p(this);
    UIDecoration d;
    d.color = UIColor::white();
    d.radius = radius;
    d.shadows = {cardShadow()};
    UIPaint::decoration(p, QRectF(_card->geometry()), d);
}

void CustomPopupMenuEntry::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (_card->isVisible() && _card->geometry().contains(e->position().toPoint()))
        return; // a press on the card's padding or shadow
    if (e->position().y() < captionHeight)
        return;
    // A click outside the card closes the menu; the page beneath never sees it.
    const auto onDismiss = _onDismiss;
    if (slot() == this)
        slot() = nullptr;
    removeEntry(this);
    if (onDismiss)
        onDismiss();
}

void CustomPopupMenu::show(QWidget* anchor, const QList<QWidget*>& children, QWidget* context,
                           std::function<void()> onDismiss) {
    dismiss();
    UINavigator* navigator = UINavigator::of(context);
    if (!navigator) {
        // No overlay to show it in: nothing is shown, and nothing is kept.
        for (QWidget* c : children)
            if (c && !c->parent())
                c->deleteLater();
        return;
    }
    auto* entry = new CustomPopupMenuEntry(anchor, children, std::move(onDismiss));
    slot() = entry;
    navigator->insertOverlay(entry, true);
    entry->place();
}

void CustomPopupMenu::dismiss() {
    CustomPopupMenuEntry* e = slot();
    slot() = nullptr;
    removeEntry(e);
}

CustomPopupMenuEntry* CustomPopupMenu::current() {
    return slot();
}
