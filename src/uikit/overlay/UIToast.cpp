/*
 * Shows short message cards and a blocking loading overlay on the primary overlay host, and keeps
 * what is shown in the run's UIOverlayState. showMsg discards any card still shown and builds a
 * ToastCard. It adds the card, with its separate shadow widget, to the toast layer, fades both in,
 * and starts a timer that dismisses the card; the returned closer can dismiss it sooner.
 * showLoading adds a full-size LoadingOverlay to the loading layer, makes it modal and gives it
 * the focus. close removes the overlay and any card, and hands the focus on. ToastNotice passes
 * the UserNotice calls to these functions once installUserNotice has run.
 */
#include "uikit/overlay/UIToast.h"

#include "base/ServiceHost.h"
#include "core/util/Installable.h"
#include "core/util/UserNotice.h"
#include "l10n/S.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/overlay/UIModalGuard.h"
#include "uikit/overlay/UIOverlayHost.h"
#include "uikit/overlay/UIOverlayState.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIActivityIndicator.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIPaint.h"
#include "uikit/widgets/UIText.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

namespace {
// Installed, so a test's time ends with the test.
struct DisplayTime : Installable<DisplayTime> {
    // This is the default display time; setDisplayMs installs another value, with negatives
    // clamped to 0.
    int ms = 3000;
};

// Painting and the shadow's margin share this description, so the widget's box always covers what
// is painted.
UIBoxShadow cardShadow() {
    return {UIColor::mask(), QPointF(0, 3), 6, 0};
}

// The card's shadow, in a widget of its own under the card.  Its box is cut
// to the window (the card sits near the top edge, where the shadow has no ink
// anyway), so it never reaches past the window.
class ToastShadow : public QWidget {
public:
    ToastShadow() { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // The extent is rounded up and one more pixel is added, so no edge of the blur is cut off.
    static int margin() { return qCeil(UIPaint::shadowExtent({cardShadow()})) + 1; }

    // Shadows `card` (in the parent's coordinates).
    void follow(const QRect& card) {
        const QWidget* host = parentWidget();
        const int m = margin();
        // With a margin of 10 and a card at (30, 2), the box starts at (20, -8) and is cut to the
        // host at y 0. _card then lies at (10, 2) inside the box.
        QRect box = card.adjusted(-m, -m, m, m);
        if (host)
            box &= host->rect();
        _card = card.translated(-box.topLeft());
        setGeometry(box);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The radius matches the card's own rounded rect in ToastCard::paintEvent.
        UIPaint::boxShadow(p, QRectF(_card), 10, cardShadow());
    }

private:
    QRect _card;
};

class ToastCard : public QWidget {
public:
    ToastCard(const QString& msg, UIToastType type) {
        setObjectName(QStringLiteral("UIToastCard"));
        setFixedSize(UIToast::cardWidth, UIToast::cardHeight);
        QColor color;
        UIIconData icon;
        // There is no default case: for any other value the colour and icon keep their
        // default-constructed values.
        switch (type) {
        case UIToastType::success:
            color = UIColor::secondaryMain();
            icon = QNIcons::toastSuccess;
            break;
        case UIToastType::warning:
            color = UIColor::warningFont();
            icon = QNIcons::toastWarning;
            break;
        case UIToastType::error:
            color = UIColor::dangerFont();
            icon = QNIcons::toastError;
            break;
        }
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(0);
        row->addWidget(new QNFontIcon(icon, 24, color), 0, Qt::AlignVCenter);
        auto* box = new QWidget;
        box->setFixedWidth(260);
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(10, 0, 0, 0);
        _text = new UIText(msg, UITextStyles::kit(14, 400, color));
        _text->setObjectName(QStringLiteral("UIToastText"));
        _text->setMaxLines(2);
        // Error messages end in an ellipsis when longer than two lines; the others are clipped.
        _text->setOverflow(type == UIToastType::error ? UITextOverflow::ellipsis
                                                      : UITextOverflow::clip);
        bl->addWidget(_text, 0, Qt::AlignVCenter);
        row->addWidget(box, 0, Qt::AlignVCenter);
        row->addStretch();
        // The shadow is made without a parent. showOn adds it to the host before the card, so it
        // gets the lower seq and lies beneath the card.
        _shadow = new ToastShadow;
        UIAccessible::setIgnored(_shadow);
        // A notification named with the message: a screen reader hears the card
        // as it is shown (Qt's AT-SPI bridge passes no alert event on).  It
        // never takes the focus.
        UIAccessible::setRole(this, QAccessible::Notification);
        UIAccessible::setName(this, [msg] { return msg; });
        // The text is hidden from readers so the message is not read a second time after the
        // card's own name.
        UIAccessible::setIgnored(_text);
        setFocusPolicy(Qt::NoFocus);
    }
    // The shadow is the card's sibling under the host, not its child, so it has to be deleted
    // here.
    ~ToastCard() override { delete _shadow.data(); }

    // Gone at once, without the exit animation.
    void discard() {
        // The timer is stopped so a pending dismiss cannot start a fade on a card that is about to
        // be deleted.
        _timer.stop();
        hide();
        if (_shadow) {
            _shadow->hide();
            _shadow->deleteLater();
        }
        deleteLater();
    }

    void showOn(UIOverlayHost* host) {
        host->addOverlay(_shadow, UIOverlayHost::Layer::toast, false);
        host->addOverlay(this, UIOverlayHost::Layer::toast, false);
        place();
        // Host resizes move the card back into place. The filter returns false, so the host still
        // handles its own resize.
        host->installEventFilter(&_resizeWatch);
        _resizeWatch.card = this;
        fade(0, 1, nullptr);
        _timer.setSingleShot(true);
        _timer.callOnTimeout([this] { dismiss(); });
        // With a display time of 0 the single shot fires at the next pass of the event loop.
        _timer.start(UIToast::displayMs());
    }

    void place() {
        QWidget* host = parentWidget();
        if (!host)
            return;
        // Alignment (0, -0.98) of the window.
        const int x = (host->width() - width()) / 2;
        // The card is centred across and sits 1% of the spare height from the top: a host 800 high
        // and a card 60 high give 740 × 0.01 = 7.4, rounded to 7.
        const int y = qRound((host->height() - height()) * (1 - 0.98) / 2);
        move(x, y);
        _shadow->follow(geometry());
    }

    // Leaves with the exit animation.
    void dismiss() {
        // The timer, a swipe and the closer can each call this; only the first starts the fade.
        if (_leaving)
            return;
        _leaving = true;
        _timer.stop();
        QPointer<ToastCard> self(this);
        // The card may be discarded or deleted before the fade ends, so the callback checks `self`
        // first.
        fade(1, 0, [self] {
            if (self)
                self->deleteLater();
        });
    }

    UIText* text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(UIColor::itemBg());
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    void mousePressEvent(QMouseEvent* e) override {
        _press = e->position();
        _pressing = true;
        e->accept(); // a click on the card does not close it
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!_pressing)
            return;
        const QPointF d = e->position() - _press;
        // Swiped away sideways or upwards.
        if (std::abs(d.x()) > 40 || d.y() < -24) {
            _pressing = false;
            dismiss();
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override { _pressing = false; }

private:
    struct ResizeWatch : QObject {
        ToastCard* card = nullptr;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize && card)
                card->place();
            return false;
        }
    };

    void fade(qreal from, qreal to, std::function<void()> done) {
        const int ms = UITransitions::scaled(200);
        // When animations are scaled to nothing, the effects are removed and `done` runs at once,
        // so a dismissed card is deleted without waiting for an animation.
        if (ms <= 0) {
            setGraphicsEffect(nullptr);
            _shadow->setGraphicsEffect(nullptr);
            if (done)
                done();
            return;
        }
        // Each fade installs new effects; setGraphicsEffect deletes any effect already on the
        // widget.
        auto* e1 = new QGraphicsOpacityEffect(this);
        auto* e2 = new QGraphicsOpacityEffect(_shadow);
        setGraphicsEffect(e1);
        _shadow->setGraphicsEffect(e2);
        auto* a = new QVariantAnimation(this);
        a->setDuration(ms);
        a->setStartValue(from);
        a->setEndValue(to);
        // A later fade can replace these effects while this animation is still running, so guarded
        // pointers are used.
        QPointer<QGraphicsOpacityEffect> p1(e1), p2(e2);
        connect(a, &QVariantAnimation::valueChanged, this, [p1, p2](const QVariant& v) {
            if (p1)
                p1->setOpacity(v.toReal());
            if (p2)
                p2->setOpacity(v.toReal());
        });
        connect(a, &QVariantAnimation::finished, this, [this, to, done] {
            // After fading in, the effects are removed and the card paints plainly again. After
            // fading out they stay at 0 until the card is deleted.
            if (to >= 1.0) {
                setGraphicsEffect(nullptr);
                _shadow->setGraphicsEffect(nullptr);
            }
            if (done)
                done();
        });
        a->start(QAbstractAnimation::DeleteWhenStopped);
    }

    UIText* _text = nullptr;
    QPointer<ToastShadow> _shadow;
    QTimer _timer;
    ResizeWatch _resizeWatch;
    QPointF _press;
    bool _pressing = false;
    bool _leaving = false;
};

class LoadingOverlay : public QWidget {
public:
    LoadingOverlay() {
        setObjectName(QStringLiteral("UILoadingOverlay"));
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new UILoading, 0, Qt::AlignCenter);
        // StrongFocus lets the overlay take and hold the focus that showLoading gives it.
        setFocusPolicy(Qt::StrongFocus);
        // It holds the focus while it is up: a reader says what is going on.
        QAccessible::State busy;
        busy.busy = true;
        UIAccessible::setRole(this, QAccessible::Animation, busy);
        UIAccessible::setName(this, [] { return S::current().base_pleaseWait(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The fill covers the whole host, since showLoading adds the overlay with fill.
        QPainter(this).fillRect(rect(), QColor(0x00, 0x10, 0x44, 0x3E));
    }
    // Modal: clicks and keys stop here; nothing closes it but UIToast::close.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
    void keyPressEvent(QKeyEvent* e) override { e->accept(); }
};

// The run's state; with no run (its end has passed) nothing is shown.
UIOverlayState* shownState() {
    // find never creates the state, so these readers report nothing once the run has ended.
    return ServiceHost::find<UIOverlayState>();
}

// Only toast cards are held as the card.
ToastCard* shownCard(const UIOverlayState& state) {
    // The static_cast holds only while showMsg is the only place that sets state.card.
    return static_cast<ToastCard*>(state.card.data());
}

// Where the focus goes when the place it was taken from is gone: where the
// topmost layer starts, else where the top page had it or starts.
void focusWhereTheTopStarts(QWidget* window) {
    if (QWidget* scope = UIModalGuard::topScope(window)) {
        UIFocus::focusInitial(scope);
        return;
    }
    // Without a modal layer, the first UINavigator found in the window takes the focus on its top
    // route.
    if (auto* navigator = window ? window->findChild<UINavigator*>() : nullptr)
        navigator->focusTopRoute();
}

class ToastNotice final : public UserNotice {
public:
    void showSuccess(const QString& t) override { UIToast::showSuccessMsg(t); }
    void showWarning(const QString& t) override { UIToast::showWarningMsg(t); }
    void showError(const QString& t) override { UIToast::showErrorMsg(t); }
    void showLoading() override { UIToast::showLoading(); }
    void closeLoading() override { UIToast::close(); }
};
} // namespace

// For values outside the three cases the name is an empty string.
QString uiToastTypeName(UIToastType type) {
    switch (type) {
    case UIToastType::success:
        return QStringLiteral("UIToastType.success");
    case UIToastType::warning:
        return QStringLiteral("UIToastType.warning");
    case UIToastType::error:
        return QStringLiteral("UIToastType.error");
    }
    return {};
}

void UIToast::showSuccessMsg(const QString& msg) {
    showMsg(msg, UIToastType::success);
}

void UIToast::showWarningMsg(const QString& msg) {
    showMsg(msg, UIToastType::warning);
}

void UIToast::showErrorMsg(const QString& msg) {
    showMsg(msg, UIToastType::error);
}

UIToastCloser UIToast::showMsg(const QString& msg, UIToastType type) {
    // Blank or whitespace-only messages show nothing and return an empty closer.
    if (msg.trimmed().isEmpty())
        return {};
    UIOverlayHost* host = UIOverlayHost::primary();
    if (!host)
        return {};
    // get makes the state when it is missing, unlike shownState.
    UIOverlayState& state = ServiceHost::get<UIOverlayState>();
    if (ToastCard* old = shownCard(state))
        old->discard(); // one card at a time: the old one goes at once
    auto* card = new ToastCard(msg, type);
    state.card = card;
    card->showOn(host);
    QPointer<ToastCard> handle(card);
    // The closer holds only a guarded pointer, so calling it after the card is gone does nothing.
    return [handle] {
        if (handle)
            handle->dismiss();
    };
}

void UIToast::showLoading() {
    if (!ServiceHost::active())
        return;
    UIOverlayState& state = ServiceHost::get<UIOverlayState>();
    // The flag makes a second showLoading a no-op until close. It is set even with no host, and
    // close resets it.
    if (state.loading)
        return;
    state.loading = true;
    UIOverlayHost* host = UIOverlayHost::primary();
    if (!host)
        return;
    auto* overlay = new LoadingOverlay;
    state.loadingOverlay = overlay;
    host->addOverlay(overlay, UIOverlayHost::Layer::loading, true);
    // setModal saves the current focus before the overlay takes it on the next line.
    host->setModal(overlay, true);
    overlay->setFocus(Qt::OtherFocusReason);
}

void UIToast::close() {
    UIOverlayState* state = shownState();
    if (!state)
        return;
    state->loading = false;
    if (QWidget* overlay = state->loadingOverlay) {
        // This is read before clearFocus, which would reset it.
        const bool hadFocus = overlay->hasFocus();
        // Gone, it hands the focus back to where it was (its host does), never
        // on to whatever follows it in the Tab order (the caption's buttons).
        if (hadFocus)
            overlay->clearFocus();
        // Hiding sends the Hide event to the host's filter, which gives the focus back.
        // deleteLater keeps the overlay alive, so its window() can still be used below.
        overlay->hide();
        overlay->deleteLater();
        // Only when restoring found no place does the focus go to where the top layer or page
        // starts.
        if (hadFocus && !QApplication::focusWidget())
            focusWhereTheTopStarts(overlay->window());
    }
    state->loadingOverlay = nullptr;
    if (ToastCard* card = shownCard(*state))
        card->discard();
    state->card = nullptr;
}

bool UIToast::isLoadingShown() {
    const UIOverlayState* state = shownState();
    return state && state->loading;
}

QWidget* UIToast::currentCard() {
    const UIOverlayState* state = shownState();
    return state ? state->card.data() : nullptr;
}

QWidget* UIToast::loadingOverlay() {
    const UIOverlayState* state = shownState();
    return state ? state->loadingOverlay.data() : nullptr;
}

void UIToast::installUserNotice() {
    // The static notice lives for the whole program, so the installed pointer stays valid.
    static ToastNotice notice;
    UserNotice::install(&notice);
}

void UIToast::setDisplayMs(int ms) {
    DisplayTime::install({.ms = qMax(0, ms)});
}

int UIToast::displayMs() {
    return DisplayTime::current().ms;
}
