/*
 * Shows one floating card over a navigator or window, held through a static guarded pointer so
 * that each new card replaces the old one. After the card slides in from the right, an event
 * filter on its parent re-pins it to the bottom-right corner on every resize. A language change
 * re-reads its texts. The widget is 10 pixels larger than its painted box on each side, which
 * leaves room for the shadow.
 */
#include "device/discovery/FindDeviceDialog.h"

#include "device/bind/BindArt.h"
#include "device/bind/ManauallyAddDeviecDeskPage.h"
#include "l10n/S.h"
#include "uikit/app_style/WarpButtonStyle.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIPaint.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

// A QPointer turns null by itself if the card is destroyed some other way, such as along with its
// parent, so current() never returns a dangling card.
QPointer<FindDeviceDialog>& held() {
    static QPointer<FindDeviceDialog> card;
    return card;
}

const UIBoxShadow kShadow{.color = QColor(0, 0, 0, 26), .offset = QPointF(0, 2), .blurRadius = 10};

} // namespace

FindDeviceDialog* FindDeviceDialog::current() {
    return held();
}

FindDeviceDialog* FindDeviceDialog::showFindDeviceDiaLog(QWidget* context) {
    remove();
    // A navigator is preferred as the parent. Without one the context's top-level window is used,
    // and a null context gives no card at all.
    QWidget* overlay = context ? UINavigator::of(context) : nullptr;
    if (!overlay)
        overlay = context ? context->window() : nullptr;
    if (!overlay)
        return nullptr;
    auto* card = new FindDeviceDialog(overlay);
    held() = card;
    card->show();
    card->raise();
    card->_place(true);
    return card;
}

void FindDeviceDialog::remove() {
    if (FindDeviceDialog* card = held()) {
        // The pointer is cleared first, so current() is null at once even though deletion waits
        // for the event loop. hide() makes the card vanish right away.
        held() = nullptr;
        card->hide();
        card->deleteLater();
    }
}

FindDeviceDialog::FindDeviceDialog(QWidget* overlay) : QWidget(overlay) {
    setObjectName(QStringLiteral("FindDeviceDialog"));
    const S& s = S::current();
    auto* l = new QVBoxLayout(this);
    const int shadow = 10;
    // Each side is 16 pixels of padding plus 10 for the shadow, which matches the 10-pixel inset
    // at which paintEvent draws the box.
    l->setContentsMargins(16 + shadow, 16 + shadow, 16 + shadow, 16 + shadow);
    l->setSpacing(0);

    auto* title = new QHBoxLayout;
    _title = new UIText(s.bind_noDeviceAvailable(), UITextStyles::kit(16, 500));
    title->addWidget(_title, 1);
    // The static remove() closes whichever card is held, and that is this one while it is shown.
    _close = UIButton::icon(new QNFontIcon(QNIcons::close, 20), [] { remove(); });
    // The page beneath has a Close of its own: this one says what it closes.
    UIAccessible::setName(_close, [this] {
        return UIAccessible::actionOn(S::current().base_close(), _title->text());
    });
    _close->setObjectName(QStringLiteral("FindDeviceClose"));
    title->addWidget(_close);
    l->addLayout(title);
    l->addSpacing(12);
    _tip = new UIText(s.bind_noDeviceAvailableTip(),
                      UITextStyles::kit(13, 400, UIColor::secondaryText()));
    _tip->setMaxLines(4);
    l->addWidget(_tip);
    l->addWidget(new BindPicture(QString::fromLatin1(BindPicture::findDevice), QSize(220, 150)), 0,
                 Qt::AlignHCenter);
    const QPointer<FindDeviceDialog> self(this);
    _link = UIButton::text(
        [self] {
            // The dialog resolves the tab's navigator now; the card may go.
            QPointer<QWidget> ctx = self ? static_cast<QWidget*>(self) : nullptr;
            // Because the navigator is held as a QPointer, it reaches the page factory as null
            // rather than dangling if it is destroyed first.
            QPointer<UINavigator> nav = ctx ? UINavigator::of(ctx) : nullptr;
            UIRouter::deskDialogTo([nav] { return new ManauallyAddDeviecDeskPage(nav); });
        },
        s.bind_noDeviceAaddManually(),
        {.style = WarpButtonStyle::textStyle(UIColor::primary()),
         .key = QStringLiteral("FindDeviceAddManually")});
    l->addWidget(_link, 0, Qt::AlignLeft);
    setFixedWidth(cardWidth + 2 * shadow);
    overlay->installEventFilter(this);
    // It comes by itself after a while: a reader hears it come, as a
    // notification of its title and tip.
    UIAccessible::setRole(this, QAccessible::Notification);
    UIAccessible::setName(this, [this] { return _title->text(); });
    setAccessibleDescription(_tip->text());
}

void FindDeviceDialog::_place(bool animate) {
    QWidget* overlay = parentWidget();
    adjustSize();
    const int shadow = 10;
    const int h = std::min(sizeHint().height(), overlay->height());
    resize(cardWidth + 2 * shadow, h);
    // For an overlay of 1000 by 700 and a height of 300 this gives (694, 394). The widget's right
    // and bottom edges then sit 6 pixels in, and the box, inset by 10, keeps the 16-pixel edge.
    const QPoint end(overlay->width() - edge - cardWidth - shadow,
                     overlay->height() - edge - h + shadow);
    if (!animate) {
        // A resize during the slide leaves the running animation alone, so the card does not jump
        // mid-slide.
        if (!_slide || _slide->state() != QAbstractAnimation::Running)
            move(end);
        return;
    }
    _slide = new QPropertyAnimation(this, "pos", this);
    _slide->setDuration(slideMs);
    _slide->setEasingCurve(QEasingCurve::Linear);
    // The start is 300 pixels to the right, the full widget width, which puts the painted box just
    // past the overlay's right edge.
    _slide->setStartValue(end + QPoint(300, 0));
    _slide->setEndValue(end);
    _slide->start();
}

bool FindDeviceDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place(false);
    return QWidget::eventFilter(watched, event);
}

void FindDeviceDialog::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) {
        const S& s = S::current();
        _title->setText(s.bind_noDeviceAvailable());
        _tip->setText(s.bind_noDeviceAvailableTip());
        setAccessibleDescription(_tip->text());
        if (auto* text = qobject_cast<UIText*>(_link->child()))
            text->setText(s.bind_noDeviceAaddManually());
        // New texts can change the wrapped height, so the card is measured again and re-pinned
        // without animation.
        _place(false);
    }
    QWidget::changeEvent(e);
}

void FindDeviceDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(10, 10, -10, -10);
    UIPaint::decoration(p, box, {.color = Qt::white, .radius = 10, .shadows = {kShadow}});
}
