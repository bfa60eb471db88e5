/*
 * Builds and shows the terms dialog. AppTermsDialog stacks a title row, a scrolling body holding
 * the tip and an action row. The event filter on the body feeds layout changes into sizeHint(),
 * which caps the height at boxHeight. AppDialog::showTerms pushes a dialog route whose builder
 * creates the page.
 */
#include "uikit/app_style/AppDialog.h"

#include "uikit/app_style/WidgetHeight.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIScroll.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

AppTermsDialog::AppTermsDialog(const QString& title, AppRichTip* tip,
                               const QList<QWidget*>& actions, QWidget* parent)
    : QWidget(parent), _tip(tip) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _titleRow = new QWidget(this);
    auto* tl = new QHBoxLayout(_titleRow);
    tl->setContentsMargins(16, 20, 16, 0);
    auto* t = new UIText(title, UITextStyles::kit(16, 500, UIColor::primaryText()), _titleRow);
    UIAccessible::setRole(this, QAccessible::Dialog);
    // The accessible name is read from the title label each time it is asked for.
    UIAccessible::setName(this, [t] { return t->text(); });
    t->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    tl->addWidget(t, 1);
    column->addWidget(_titleRow);

    // Body: the tip, 10 below the body's own top padding of 10.
    _body = new QWidget;
    auto* bl = new QVBoxLayout(_body);
    bl->setContentsMargins(15, 10, 15, 20);
    bl->setSpacing(0);
    if (tip) {
        auto* holder = new QWidget;
        auto* hl = new QVBoxLayout(holder);
        hl->setContentsMargins(0, 10, 0, 0);
        hl->addWidget(tip);
        bl->addWidget(holder);
    }
    bl->addStretch();
    // The filter lets sizeHint() be recomputed whenever the body's layout changes, for example
    // when the tip grows.
    _body->installEventFilter(this);
    // The tip's links are the stops.
    QScrollArea* scroll = UIScroll::vertical(_body);
    // The body shows the dialog's white.
    UIScroll::seeThrough(scroll);
    column->addWidget(scroll, 1);

    // Actions: the first and the last, at the right end, 12 apart.
    if (!actions.isEmpty()) {
        _shown.append(actions.first());
        if (actions.size() > 1)
            _shown.append(actions.last());
    }
    // Middle actions that have no parent are deleted, because nothing else would own them. Those
    // with a parent are left to that parent.
    for (QWidget* a : actions)
        if (!_shown.contains(a) && a && !a->parent())
            a->deleteLater();
    _actionRow = new QWidget(this);
    auto* al = new QHBoxLayout(_actionRow);
    al->setContentsMargins(0, 0, 16, 20);
    al->setSpacing(0);
    al->addStretch(1);
    // With actions A, B and C, only A and C are shown, 12 apart. A single action appears alone.
    for (int i = 0; i < _shown.size(); ++i) {
        if (i > 0)
            al->addSpacing(12);
        al->addWidget(_shown[i], 0, Qt::AlignVCenter);
    }
    // A hidden action row also drops out of sizeHint(), which checks isVisibleTo.
    _actionRow->setVisible(!_shown.isEmpty());
    column->addWidget(_actionRow);
    setFixedWidth(boxWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize AppTermsDialog::sizeHint() const {
    // The hint is the title height plus widgetHeightFor the body at 300 px plus the action row.
    // For example, 40 + 620 + 52 = 712 is capped to 500, and the stretched scroll area absorbs the
    // difference.
    int h = _titleRow->sizeHint().height();
    h += widgetHeightFor(_body, boxWidth);
    if (_actionRow->isVisibleTo(this))
        h += _actionRow->sizeHint().height();
    return {boxWidth, qMin(h, boxHeight)};
}

bool AppTermsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _body && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void AppTermsDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) {
        // Accepting the key stops it from propagating to the route or window, where it could close
        // the dialog.
        e->accept(); // refused: only the actions close the dialog
        return;
    }
    QWidget::keyPressEvent(e);
}

// Only the rounded shape is filled white; the corners outside it are left unpainted.
void AppTermsDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(path, UIColor::white());
}

UIRouteResult AppDialog::showTerms(QWidget* context, const QList<QWidget*>& actions,
                                   AppRichTip* tip, const QString& title) {
    // Falls back to the root navigator, and without any navigator it returns a completed result
    // without showing anything.
    UINavigator* navigator = UINavigator::of(context);
    if (!navigator)
        navigator = UIRouter::rootNavigator();
    if (!navigator)
        return UIRouteResult::completed();
    // The dialog route: the barrier does not close it and Escape is refused.
    return navigator->push(new UIDialogRoute(
        [title, tip, actions] { return new AppTermsDialog(title, tip, actions); }));
}
