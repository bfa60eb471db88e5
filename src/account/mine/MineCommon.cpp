/*
 * Shared helpers for the account dialogs and pages. closeRoute and isShown find the route that
 * holds a widget, either to close it or to ask whether it is still active. openDeskDialog wraps a
 * page built on demand in a white, padded body inside the desk dialog frame. The code-field
 * helpers pair a six-character input with a validator, and the button helpers build a Cancel
 * button and a row of buttons. StepPages and GlyphIcon are small widgets that the two-factor pages
 * use.
 */
#include "account/mine/MineCommon.h"

#include "l10n/S.h"
#include "uikit/app_style/DeskDialogContainer.h"
#include "uikit/icons/UIIconFont.h"
#include "uikit/inputs/UITextInputFormatter.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace mine {

// Does nothing for a null widget or for one that sits in no route, so callers need not check
// first.
void closeRoute(QWidget* w) {
    if (UIRoute* r = w ? UIRoute::of(w) : nullptr)
        r->close();
}

// Returns false for a null widget, for one outside any route, and for a route that is no longer
// active; async callbacks use it to skip work for a dialog already gone.
bool isShown(const QWidget* w) {
    UIRoute* r = w ? UIRoute::of(w) : nullptr;
    return r && r->isActive();
}

void openDeskDialog(const QString& title, std::function<QWidget*()> page, bool closable) {
    // The page factory runs inside the router's builder, so the child is created only when the
    // router builds the dialog, not when this function is called.
    UIRouter::deskDialogTo([title, page = std::move(page), closable]() -> QWidget* {
        QWidget* child = page();
        // The frame is white; the body sits inside its margins.
        auto* body = new QWidget;
        // Painting the body's Window role white keeps the 24/16/24/24 margins the frame's colour
        // instead of showing the child's background.
        QPalette pal = body->palette();
        pal.setColor(QPalette::Window, UIColor::white());
        body->setPalette(pal);
        auto* l = new QVBoxLayout(body);
        l->setContentsMargins(24, 16, 24, 24);
        l->addWidget(child);
        std::function<void()> onClose;
        // Without closable, onClose stays empty. The guard is a QPointer to the child, so a close
        // fired after the child is gone passes null, which closeRoute ignores.
        if (closable)
            onClose = [guard = QPointer<QWidget>(child)] { closeRoute(guard); };
        return new DeskDialogContainer(title, body, DeskDialogContainer::frameWidth,
                                       DeskDialogContainer::frameHeight, std::move(onClose));
    });
}

AppTextFieldOptions codeFieldOptions(UIFocusNode* focus, const QString& key) {
    AppTextFieldOptions o;
    o.focusNode = focus;
    o.keyboardType = UIKeyboardType::number;
    o.inputFormatters = {UIInputFilters::lengthLimit(6), UIInputFilters::digitsOnly()};
    o.key = key;
    return o;
}

std::optional<QString> sixDigits(const std::optional<QString>& value) {
    // Counts characters, not digits, and treats a missing value as empty. So nullopt or "12345"
    // give the tip, and any 6-character string passes with nullopt, meaning no error.
    if (value.value_or(QString()).size() != 6)
        return S::current().account_verificationCodeTip();
    return std::nullopt;
}

UIButton* cancelButton(QWidget* page, const QString& key) {
    // The QPointer lets a click that arrives after the page is destroyed do nothing instead of
    // reaching a dangling widget.
    const QPointer<QWidget> owner(page);
    return UIButton::deskSecodarySmall(
        [owner] {
            if (owner)
                closeRoute(owner);
        },
        S::current().base_cancel(), {.key = key});
}

QWidget* buttonRow(const QList<QWidget*>& right, QWidget* left) {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    if (left)
        l->addWidget(left);
    // The stretch takes the free width: the left widget stays at the left edge and the right-hand
    // list is packed against the right edge, in list order, 10 px apart.
    l->addStretch(1);
    for (QWidget* w : right)
        l->addWidget(w);
    return row;
}

StepPages::StepPages(QWidget* parent) : QWidget(parent) {
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
}

// The first page added becomes current and is shown; later pages are added hidden. Only the shown
// page takes part in the layout, so the holder's height follows it.
void StepPages::addPage(QWidget* page) {
    _pages.append(page);
    _layout->addWidget(page);
    if (_current < 0)
        _current = 0;
    page->setVisible(_pages.size() - 1 == _current);
}

void StepPages::setCurrentIndex(int index) {
    // Ignores an out-of-range index and the current index. With no pages, every index is out of
    // range, so _pages.at(_current) is never reached with -1.
    if (index < 0 || index >= _pages.size() || index == _current)
        return;
    QWidget* old = _pages.at(_current);
    QWidget* next = _pages.at(index);
    // Focus is read before anything is shown or hidden. Hiding the old page while it holds focus
    // would let Qt move focus on by itself.
    QWidget* focused = window()->focusWidget();
    const bool focusLeaves = focused && old->isAncestorOf(focused);
    _current = index;
    // The new page is shown before the search so the chosen widget is visible when it gets
    // setFocus.
    next->show();
    if (focusLeaves) {
        // The first control of the new page that Tab would reach.
        QWidget* target = nullptr;
        // Walks the focus chain from the new page until it comes back to the page or ends. It
        // picks the first descendant that takes Tab focus, has no focus proxy, and is visible and
        // enabled. If none qualifies, the page itself takes focus.
        for (QWidget* w = next->nextInFocusChain(); w && w != next; w = w->nextInFocusChain())
            if (next->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
                w->isVisibleTo(next) && w->isEnabled()) {
                target = w;
                break;
            }
        (target ? target : next)->setFocus(Qt::OtherFocusReason);
    }
    // Hidden last, once focus has already moved, so the hide hands nothing on.
    old->hide();
}

GlyphIcon::GlyphIcon(char32_t codePoint, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), _cp(codePoint), _size(size), _color(color) {
    // Clicks pass through to the widget underneath, such as a button that uses the icon as its
    // content.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GlyphIcon::sizeHint() const {
    // Rounds up so the glyph is never clipped. A size of 22.5 gives a 23×23 hint.
    const int s = qCeil(_size);
    return {s, s};
}

void GlyphIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(UIIconFont::font(_size));
    p.setPen(_color);
    // Draws the single code point, converted from UCS-4, centred in the icon font at _size.
    p.drawText(rect(), Qt::AlignCenter, QString::fromUcs4(&_cp, 1));
}

} // namespace mine
