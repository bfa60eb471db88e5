/*
 * Keeps at most one anchored menu on screen through a function-local static guarded pointer.
 * CustomPopupMenu::show clears any previous entry, builds a CustomPopupMenuEntry in the nearest
 * navigator's overlay and records it; dismiss and current read or clear the same slot. The entry
 * covers the overlay, and its mask lets clicks through only in the caption strip. It places its
 * card under the anchor in place(), which runs again on its own layout, resize and show events and
 * on the anchor's move, resize, show and hide. An application-wide event filter handles arrows,
 * Escape and Tab while the focus is inside the card, and a focusChanged connection closes the menu
 * when the focus leaves it.
 */
#include "uikit/app_style/CustomPopupMenu.h"

#include "uikit/nav/UINavigator.h"
#include "uikit/overlay/UIModalGuard.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIPaint.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// A QPointer, so the slot reads as null once the entry object is destroyed and current() cannot
// return a dangling pointer.
QPointer<CustomPopupMenuEntry>& slot() {
    static QPointer<CustomPopupMenuEntry> entry;
    return entry;
}

// Black at 10% alpha, offset 4 px downward: the card's only shadow, painted in paintEvent.
UIBoxShadow cardShadow() {
    return {QColor::fromRgbF(0, 0, 0, 0.1f), QPointF(0, 4), 8, 0};
}

// Accepts null because dismiss() passes whatever the slot held. The hide comes before deleteLater,
// so the Hide event runs handBackFocus while the entry and its card still exist.
void removeEntry(CustomPopupMenuEntry* e) {
    if (!e)
        return;
    e->hide(); // hands the focus back (see the Hide event)
    e->deleteLater();
}
} // namespace

// Puts the non-null children into a zero-spacing column inside the card, fixes the card at
// cardWidth, and records where the focus was so it can be restored on hide.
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
    UIAccessible::setRole(_card, QAccessible::PopupMenu);
    UIAccessible::setNameOf(_card, _anchor); // the menu of what opened it
    // The anchor's move, resize, show and hide events reach eventFilter, which places the card
    // again.
    if (_anchor)
        _anchor->installEventFilter(this);
    QWidget* focus = QApplication::focusWidget();
    // Falls back to the anchor when nothing has focus, so handBackFocus still has a target.
    _savedFocus = focus ? focus : _anchor.data();
    // After the modal guard: the menu's keys reach it first.
    qApp->installEventFilter(this);
    // Closes as a dismissal only when the focus moves from inside the entry to a widget outside
    // it. A change where either side is null is ignored.
    _focusWatch =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if (old && now && isAncestorOf(old) && !isAncestorOf(now))
                closeAsDismissed();
        });
}

CustomPopupMenuEntry::~CustomPopupMenuEntry() = default;

// Every descendant of the card that UIFocus::canTake accepts, in findChildren order. These are the
// stops the arrow keys move among.
QList<QWidget*> CustomPopupMenuEntry::entries() const {
    QList<QWidget*> out;
    for (QWidget* w : _card->findChildren<QWidget*>())
        if (UIFocus::canTake(w))
            out << w;
    return out;
}

// Restores the saved focus only when no widget has focus or the focus is still inside the entry.
// If the focus has already moved elsewhere, it stays there.
void CustomPopupMenuEntry::handBackFocus() {
    QWidget* focus = QApplication::focusWidget();
    if (focus && !isAncestorOf(focus))
        return;
    if (UIFocus::canTake(_savedFocus))
        _savedFocus->setFocus(Qt::OtherFocusReason);
}

// Runs only for the current entry, and only once, because the slot is cleared first. The callback
// runs last, after the slot is empty, so it can open a new menu without finding this one.
void CustomPopupMenuEntry::closeAsDismissed() {
    if (slot() != this)
        return;
    const auto onDismiss = _onDismiss;
    slot() = nullptr;
    removeEntry(this);
    if (onDismiss)
        onDismiss();
}

QRect CustomPopupMenuEntry::cardGeometry() const {
    return _card->geometry();
}

// Example: the anchor's origin is at (300, 40) in the entry's coordinates and the anchor is 32 x
// 32. Then left = 300 + 32 + 6 − 194 = 144 and top = 40 + 32 + 24 = 96, so the card's right edge
// reaches 6 px past the anchor's right edge.
void CustomPopupMenuEntry::place() {
    const bool laidOut = _anchor && _anchor->isVisible() && _anchor->width() > 0 &&
                         _anchor->height() > 0 && width() > 0 && height() > 0;
    // Without a visible, sized anchor and a sized entry there is no box to map, so the card hides
    // and only the click catcher remains.
    if (!laidOut) {
        _card->hide(); // no box to anchor to: an empty card
    } else {
        // Both origins are mapped to the shared window and then subtracted, which gives the
        // anchor's origin in the entry's own coordinates.
        const QPoint tl = _anchor->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
        const int left = tl.x() + _anchor->width() + overhangRight - cardWidth;
        const int top = tl.y() + _anchor->height() + gapBelowAnchor;
        _card->setGeometry(left, top, cardWidth, _card->sizeHint().height());
        _card->show();
    }
    // The caption strip is left to the page beneath; the card stays clickable.
    QRegion catcher(0, captionHeight, qMax(0, this->width()), qMax(0, height() - captionHeight));
    // The card's rect, grown by 12 px on each side, joins the mask, so the card and its shadow
    // stay inside the mask where they reach into the caption strip.
    if (_card->isVisible())
        catcher += _card->geometry().adjusted(-12, -12, 12, 12);
    // Presses outside the mask are not delivered to the entry, so they reach the page beneath.
    setMask(catcher);
    update();
}

void CustomPopupMenuEntry::resizeEvent(QResizeEvent*) {
    place();
}

// LayoutRequest (a child changed its size hint) and Show both place the card again, before the
// focus step below checks whether the card is visible.
bool CustomPopupMenuEntry::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show)
        place();
    // _focusTaken limits this to the first Show with a visible card. The first entry takes the
    // focus only if the focus is already in this window, so a menu in a background window does not
    // take it.
    if (e->type() == QEvent::Show && !_focusTaken && _card->isVisible()) {
        // Opened with the focus in its window: the first entry takes it.
        _focusTaken = true;
        const QList<QWidget*> list = entries();
        if (!list.isEmpty() && QApplication::focusWidget() &&
            QApplication::focusWidget()->window() == window())
            list.first()->setFocus(Qt::OtherFocusReason);
    }
    // Before Qt hands the focus on to whatever comes next in the window.
    if (e->type() == QEvent::Hide)
        handBackFocus();
    return QWidget::event(e);
}

// Serves both the anchor and, through qApp, every object. Keys are handled only when the receiver
// is the focused widget inside this entry and the entry is still current, so a replaced menu no
// longer reacts.
bool CustomPopupMenuEntry::eventFilter(QObject* watched, QEvent* e) {
    if (watched == _anchor && (e->type() == QEvent::Move || e->type() == QEvent::Resize ||
                               e->type() == QEvent::Show || e->type() == QEvent::Hide))
        place();
    if (e->type() == QEvent::KeyPress && watched == QApplication::focusWidget() &&
        isAncestorOf(static_cast<QWidget*>(watched)) && slot() == this) {
        auto* key = static_cast<QKeyEvent*>(e);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Going back is either Backtab or Tab with Shift held.
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        // A key that UIFocus::moveAmong uses to move the focus between entries is consumed here.
        if (UIFocus::moveAmong(entries(), key->key()))
            return true;
        switch (key->key()) {
        case Qt::Key_Escape:
            closeAsDismissed();
            return true;
        default:
            if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                // Guarded copy taken before closing, because closing schedules this entry's
                // deletion. Tab moves on from the saved widget only if the hand-back really put
                // the focus there.
                const QPointer<QWidget> from = _savedFocus;
                closeAsDismissed();
                if (from && from->hasFocus())
                    UIModalGuard::focusNext(from, back);
                return true;
            }
            return false;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// Draws the white rounded card and its shadow behind the card widget, and only while the card is
// shown.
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

// Every press is accepted. Presses on the card's rect return early. Presses above captionHeight
// can arrive only through the card's 12-px margin, and they return as well.
void CustomPopupMenuEntry::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (_card->isVisible() && _card->geometry().contains(e->position().toPoint()))
        return; // a press on the card's padding or shadow
    if (e->position().y() < captionHeight)
        return;
    // A click outside the card closes the menu; the page beneath never sees it.
    const auto onDismiss = _onDismiss;
    // Cleared only when the slot still names this entry, so a newer menu in the slot is left
    // alone.
    if (slot() == this)
        slot() = nullptr;
    removeEntry(this);
    if (onDismiss)
        onDismiss();
}

// dismiss() runs first, without the old callback, so at most one entry exists at a time.
void CustomPopupMenu::show(QWidget* anchor, const QList<QWidget*>& children, QWidget* context,
                           std::function<void()> onDismiss) {
    dismiss();
    UINavigator* navigator = UINavigator::of(context);
    // Children without a parent are scheduled for deletion, since nothing else would own them.
    // Parented children are left to their parents.
    if (!navigator) {
        // No overlay to show it in: nothing is shown, and nothing is kept.
        for (QWidget* c : children)
            if (c && !c->parent())
                c->deleteLater();
        return;
    }
    auto* entry = new CustomPopupMenuEntry(anchor, children, std::move(onDismiss));
    // The slot is set before insertOverlay, so the events that insertion triggers already see this
    // entry as the current one.
    slot() = entry;
    navigator->insertOverlay(entry, true);
    entry->place();
}

// The slot is cleared before removal. The focus handling during the hide then finds
// closeAsDismissed no longer current, and no callback runs.
void CustomPopupMenu::dismiss() {
    CustomPopupMenuEntry* e = slot();
    slot() = nullptr;
    removeEntry(e);
}

CustomPopupMenuEntry* CustomPopupMenu::current() {
    return slot();
}
