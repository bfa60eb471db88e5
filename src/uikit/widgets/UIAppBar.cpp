/*
 * Builds a page's top bar and the buttons it holds. UIAppbarItem wraps any child in a UIButton
 * whose height is 36 unless one is given, and UIAppBarBack is such an item carrying a rotated
 * angle icon with a translated accessible name. UIAppBar makes itself the parent of the leading
 * widget, the title, a row of actions and an optional bottom part, and positions them by hand in
 * layoutBar instead of through a QLayout. When no leading widget is given, updateBack follows the
 * route's navigator and adds or removes the back button as the route's ability to pop changes,
 * then lays the bar out again. It runs from the constructor, on show and on parent change.
 */
#include "uikit/widgets/UIAppBar.h"

#include "l10n/S.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

UIAppbarItem::UIAppbarItem(QWidget* child, Action onPressed, const Options& o, QWidget* parent)
    : UIButton(std::move(onPressed), child,
               {.width = o.width, .height = o.height.value_or(36), .style = o.style, .key = o.key},
               parent) {
    // Without a width, UIButton would make the item Maximum or Expanding wide; Fixed keeps each
    // action at its hint width inside the actions row.
    if (!o.width)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

UIAppbarItem* UIAppbarItem::icon(QWidget* icon, Action onPressed, const QString& key,
                                 QWidget* parent) {
    return new UIAppbarItem(
        icon, std::move(onPressed),
        {.width = 36, .height = 36, .style = UIButtonStyles::appBarIconStyle(), .key = key},
        parent);
}

UIAppbarItem* UIAppbarItem::text(Action onPressed, const QString& text,
                                 std::optional<UIButtonStyle> style, QWidget* parent) {
    auto* t = new UIText(text);
    t->setMaxLines(1);
    t->setAlignment(Qt::AlignCenter);
    // No width is passed here, so the Fixed policy above sizes a text action to its one-line text
    // plus the style's padding.
    return new UIAppbarItem(t, std::move(onPressed),
                            {.style = style ? style : UIButtonStyles::appBarTextStyle()}, parent);
}

UIAppBarBack::UIAppBarBack(Action onPressed, QWidget* parent)
    : UIAppbarItem(
          [] {
              auto* i = new QNFontIcon(UiKitIconFont::angleDownDesk, 22);
              // One quarter turn of the down angle points it left.
              i->setQuarterTurns(1);
              return i;
          }(),
          std::move(onPressed), {.height = 36, .style = UIButtonStyles::appBarIconStyle()},
          parent) {
    UIAccessible::setName(this, [] { return S::current().base_back(); });
}

UIAppBar::UIAppBar(const UIAppBarOptions& options, QWidget* parent)
    : QWidget(parent), _opts(options) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The leading widget is only reparented and is placed by layoutBar, not by a layout.
    if (_opts.leading)
        _opts.leading->setParent(this);
    // A given title widget wins over titleText; only without one is a UIText made from the text.
    QWidget* title = _opts.title;
    if (!title)
        title = new UIText(_opts.titleText);
    // Any UIText title, given or created, is forced to one centred line with an ellipsis; a style
    // is supplied only when it has none, so a caller's style is kept.
    if (auto* t = qobject_cast<UIText*>(title)) {
        if (!t->textStyle())
            t->setTextStyle(UITextStyles::kit(16, 500, UIColor::primaryText()));
        t->setMaxLines(1);
        t->setOverflow(UITextOverflow::ellipsis);
        t->setAlignment(Qt::AlignCenter);
    }
    _title = title;
    _title->setParent(this);
    // A zero-margin, zero-spacing row makes its sizeHint width the sum of the actions' widths,
    // which layoutBar uses to pin it to the right edge.
    _actions = new QWidget(this);
    auto* row = new QHBoxLayout(_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Null entries in the actions list are skipped.
    for (QWidget* a : _opts.actions)
        if (a)
            row->addWidget(a, 0, Qt::AlignVCenter);
    if (_opts.bottom)
        _opts.bottom->setParent(this);
    setAutoFillBackground(false);
    // The route may not be reachable yet while the bar is unparented; showEvent and ParentChange
    // call updateBack again.
    updateBack();
}

QColor UIAppBar::backgroundColor() const {
    return _opts.backgroundColor.value_or(UIColor::mainBg());
}

bool UIAppBar::hasBottomBorder() const {
    // Only an exactly white bar has no border line; any other colour gets a 1-px line, which
    // sizeHint also counts.
    return backgroundColor() != QColor(Qt::white);
}

QWidget* UIAppBar::leadingWidget() const {
    // Null when there is neither a leading widget nor a back button, and layoutBar then starts the
    // title area at the left padding.
    return _opts.leading ? _opts.leading : static_cast<QWidget*>(_back.data());
}

void UIAppBar::updateBack() {
    // A caller's leading widget replaces back handling entirely: no navigator is watched and no
    // back button is made.
    if (_opts.leading)
        return;
    UIRoute* route = UIRoute::of(this);
    UINavigator* nav = route ? route->navigator() : nullptr;
    // The connection moves only when a different navigator is found; the old one is cut first so a
    // single routesChanged source drives updates. A null navigator leaves the previous connection
    // in place.
    if (nav && nav != _watched) {
        if (_watched)
            disconnect(_watched, nullptr, this, nullptr);
        _watched = nav;
        connect(nav, &UINavigator::routesChanged, this, [this] { updateBack(); });
    }
    const bool want = route && route->canPop();
    if (want && !_back) {
        // The guarded pointer lets a press after the bar is gone do nothing, and the route is
        // looked up at press time instead of being captured.
        QPointer<UIAppBar> self(this);
        _back = new UIAppBarBack(
            [self] {
                if (!self)
                    return;
                // Close the top route when it allows it.
                UIRoute* r = UIRoute::of(self);
                if (r && r->navigator() && r->navigator()->canPop())
                    r->navigator()->pop();
            },
            this);
        // A child created after its parent is shown stays hidden until shown explicitly.
        _back->show();
        placeBackFirst();
    } else if (!want && _back) {
        // deleteLater, since updateBack can run from routesChanged while the back button's own
        // press is still on the stack.
        _back->deleteLater();
        _back = nullptr;
    }
    // Runs in every case, since adding or removing the back button moves the title's left edge.
    layoutBar();
}

void UIAppBar::placeBackFirst() {
    // Made once the bar is shown, after the page's controls, the back button
    // still comes first in the Tab order, as on screen.
    QWidget* scope = UIFocus::scopeOf(this);
    // Outside a marked focus scope, the Tab order is left as Qt made it.
    if (!scope)
        return;
    // The first Tab-taking widget inside the scope gets the back button placed just before it.
    for (QWidget* w = scope->nextInFocusChain(); w && w != scope; w = w->nextInFocusChain()) {
        if (w == _back)
            return; // already first
        if (UIFocus::within(w, scope) && (w->focusPolicy() & Qt::TabFocus)) {
            UIFocus::placeAfter(w->previousInFocusChain(), {_back});
            return;
        }
    }
}

QSize UIAppBar::sizeHint() const {
    const int bottom = _opts.bottom ? _opts.bottom->sizeHint().height() : 0;
    // Example: with a 40-px bottom part and a border, the height is 52 + 40 + 1 = 93; the width of
    // 400 is only a preference.
    return {400, toolbarHeight + bottom + (hasBottomBorder() ? 1 : 0)};
}

QSize UIAppBar::minimumSizeHint() const {
    // Zero width lets the bar shrink freely, while the height stays the full hint.
    return {0, sizeHint().height()};
}

void UIAppBar::layoutBar() {
    // Example: width 400, 36-px leading widget, 72-px actions. The leading widget goes at x 9 and
    // left becomes 55; the actions go at x 319 and right becomes 309. A 120-px title centres at
    // 140. A 240-px title would centre at 80 but is pushed to 69 so it ends at right.
    const int pad = 9, gap = 10;
    const int barH = toolbarHeight;
    int left = pad;
    if (QWidget* lead = leadingWidget()) {
        const QSize s = lead->sizeHint();
        lead->setGeometry(left, (barH - s.height()) / 2, s.width(), s.height());
        left += s.width() + gap;
    }
    const QSize as = _actions->sizeHint();
    int right = width() - pad;
    _actions->setGeometry(right - as.width(), (barH - as.height()) / 2, as.width(), as.height());
    // An empty actions row reserves no gap, so the title may run up to the right padding.
    if (as.width() > 0)
        right -= as.width() + gap;
    // Centre the title on the bar when it fits, else between the sides.
    const int avail = qMax(0, right - left);
    const QSize ts = _title->sizeHint();
    const int tw = qMin(ts.width(), avail);
    int tx = (width() - tw) / 2;
    // The outer qMax keeps the bounds ordered when the sides overlap and avail is 0.
    tx = qBound(left, tx, qMax(left, right - tw));
    // A taller title is cut to the toolbar height and centred vertically.
    const int th = qMin(ts.height(), barH);
    _title->setGeometry(tx, (barH - th) / 2, tw, th);
    if (_opts.bottom) {
        const int bh = _opts.bottom->sizeHint().height();
        // The bottom part spans the full width directly under the 52-px toolbar.
        _opts.bottom->setGeometry(0, barH, width(), bh);
    }
}

void UIAppBar::resizeEvent(QResizeEvent*) {
    layoutBar();
}

void UIAppBar::showEvent(QShowEvent*) {
    updateBack();
}

bool UIAppBar::event(QEvent* e) {
    // With no QLayout on the bar, a child's changed hint arrives only as LayoutRequest, so the bar
    // refreshes its own hint and re-places everything here.
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::ParentChange) {
        if (e->type() == QEvent::ParentChange)
            updateBack();
        updateGeometry();
        layoutBar();
    }
    return QWidget::event(e);
}

void UIAppBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The bar paints its own background, since auto-fill is off.
    p.fillRect(rect(), backgroundColor());
    // The line lies on the last row, below the bottom part when the height matches sizeHint.
    if (hasBottomBorder())
        p.fillRect(QRect(0, height() - 1, width(), 1), UIColor::tertiaryBoder());
}
