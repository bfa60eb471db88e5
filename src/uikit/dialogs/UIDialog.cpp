/*
 * Builds the desktop confirmation dialog as a route pushed onto the navigator found from the
 * context. The route's builder makes a button row whose two buttons share one done flag. It wraps
 * that row, with the title and message, in a fixed-width UIAlertPanel and centres the panel in an
 * AlertPage. The panel's size hints add up title, message and buttons. The page gives the
 * scrolling message whatever height is left and never squeezes the title or the buttons.
 */
#include "uikit/dialogs/UIDialog.h"

#include "uikit/nav/UINavigator.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIPaint.h"
#include "uikit/widgets/UIScroll.h"
#include "uikit/widgets/UISpace.h"
#include "uikit/widgets/UIText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kShadow = 3;

// Centres the panel with the dialog's 16-px vertical inset.
class AlertPage : public QWidget {
public:
    AlertPage(UIAlertPanel* panel, const QString& title, const QString& text) : _panel(panel) {
        panel->setParent(this);
        setAttribute(Qt::WA_NoSystemBackground);
        // Read as an alert: its title, then its question.
        UIAccessible::setRole(this, QAccessible::AlertMessage);
        UIAccessible::setName(this, [title] { return title; });
        setAccessibleDescription(text);
    }
    // The panel's height plus 32, for the 16-px inset above and below.
    QSize sizeHint() const override {
        const QSize p = _panel->sizeHint();
        return {p.width(), p.height() + 32};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Elevation 1: a faint shadow under the panel.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        UIPaint::boxShadow(p, QRectF(_panel->geometry()), 10,
                           {QColor(0, 0, 0, 40), QPointF(0, 1), kShadow, 0});
    }
    // Example: the panel wants 500, its minimum is 150 and the page is 400 high. Then h = max(150,
    // min(500, 368)) = 368, placed at y = 16. On a page shorter than 182, the minimum wins.
    void resizeEvent(QResizeEvent*) override {
        const QSize p = _panel->sizeHint();
        // A long message scrolls; title and buttons always fit.
        const int h =
            qMax(_panel->minimumSizeHint().height(), qMin(p.height(), qMax(0, height() - 32)));
        _panel->setGeometry((width() - p.width()) / 2, (height() - h) / 2, p.width(), h);
    }

private:
    UIAlertPanel* _panel;
};
} // namespace

// Stacks three parts: a padded title, the message in a see-through vertical scroll area, and the
// caller's buttons pushed to the right by a stretch.
UIAlertPanel::UIAlertPanel(const QString& title, const QString& text, QWidget* buttons,
                           QWidget* parent)
    : QWidget(parent), _buttons(buttons) {
    setObjectName(QStringLiteral("UIAlertPanel"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* titleBox = new QWidget;
    auto* tl = new QVBoxLayout(titleBox);
    tl->setContentsMargins(16, 16, 16, 0);
    auto* titleText = new UIText(title, UITextStyles::dialogTitle());
    titleText->setObjectName(QStringLiteral("UIAlertTitle"));
    tl->addWidget(titleText);
    _title = titleBox;
    col->addWidget(titleBox);

    auto* msgBox = new QWidget;
    auto* ml = new QVBoxLayout(msgBox);
    ml->setContentsMargins(16, 10, 16, 0);
    auto* msg = new UIText(text, UITextStyles::dialogContext());
    msg->setObjectName(QStringLiteral("UIAlertMessage"));
    msg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ml->addWidget(msg);
    // The stretch keeps a short message at the top when its box is taller than the text.
    ml->addStretch();
    _message = msgBox;
    _scroll = UIScroll::vertical(msgBox, QStringLiteral("UIAlertScroll"));
    UIScroll::seeThrough(_scroll);
    col->addWidget(_scroll, 1);

    auto* btnBox = new QWidget;
    auto* bl = new QHBoxLayout(btnBox);
    bl->setContentsMargins(16, 16, 16, 16);
    bl->addStretch();
    bl->addWidget(buttons);
    // Title and buttons keep their height; only the message gives way.
    titleBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    btnBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // An Ignored vertical policy lets the layout give the scroll area any height, so the message
    // absorbs all of the shrinking.
    _scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    _buttonRow = btnBox;
    col->addWidget(btnBox);
    setFixedWidth(panelWidth);
}

// A result of zero or less means there is no height-for-width answer, so the size hint is used
// instead. The button row always counts at its size hint.
QSize UIAlertPanel::sizeHint() const {
    const int titleH = _title->heightForWidth(panelWidth) > 0 ? _title->heightForWidth(panelWidth)
                                                              : _title->sizeHint().height();
    const int msgH = _message->heightForWidth(panelWidth) > 0 ? _message->heightForWidth(panelWidth)
                                                              : _message->sizeHint().height();
    return {panelWidth, titleH + msgH + _buttonRow->sizeHint().height()};
}

// The message is left out, because it is the part that may shrink away and scroll.
QSize UIAlertPanel::minimumSizeHint() const {
    const int titleH = _title->heightForWidth(panelWidth) > 0 ? _title->heightForWidth(panelWidth)
                                                              : _title->sizeHint().height();
    return {panelWidth, titleH + _buttonRow->sizeHint().height()};
}

// A white rounded rectangle with radius 10, the same radius the page uses for the panel's shadow.
void UIAlertPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    UIDecoration d;
    d.color = UIColor::white();
    d.radius = 10;
    UIPaint::decoration(p, QRectF(rect()), d);
}

UIRouteResult UIDialog::showDeskAlertDiaLog(QWidget* context, const QString& cancelText,
                                            const QString& text, const QString& confirmText,
                                            std::function<void()> confirmCallBack,
                                            const QString& title, const UIAlertOptions& options) {
    // With no navigator, nothing is shown and a completed result comes back at once.
    UINavigator* nav = UINavigator::of(context, true);
    if (!nav)
        return UIRouteResult::completed();
    // The builder captures by value, so the texts and callbacks are held by the route.
    auto route = new UIDialogRoute([=]() -> QWidget* {
        auto* buttons = new QWidget;
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // Shared by both buttons: the first press wins, later ones do nothing.
        auto done = std::make_shared<bool>(false);
        auto* holder = buttons;
        // Each wrapped action closes the route found from the button row first and then runs, so
        // it sees the dialog already closing.
        auto closeThen = [done, holder](std::function<void()> action) {
            return [done, holder, action] {
                if (*done)
                    return;
                *done = true;
                if (UIRoute* r = UIRoute::of(holder))
                    r->close();
                if (action)
                    action();
            };
        };
        auto* cancel = UIButton::deskSecodarySmall(closeThen(options.cancelCallBack), cancelText,
                                                   {.key = QStringLiteral("UIAlertCancel")});
        UIButton* confirm =
            options.isWanring ? UIButton::deskWarningSmall(closeThen(confirmCallBack), confirmText)
                              : UIButton::deskPrimarySmall(closeThen(confirmCallBack), confirmText);
        confirm->setObjectName(QStringLiteral("UIAlertConfirm"));
        row->addWidget(cancel);
        row->addWidget(UISpace::H());
        row->addWidget(confirm);
        // Tab goes from cancel to confirm, which is their order on screen.
        QWidget::setTabOrder(cancel, confirm);
        auto* panel = new UIAlertPanel(title, text, buttons);
        return new AlertPage(panel, title, text);
    });
    return nav->push(route);
}
