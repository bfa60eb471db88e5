/*
 * Lays out a selection sheet's body: a title, then the builder's rows in a UIGroup inside a
 * see-through vertical scroll area, with a SelectHeader raised over the title. The scroll bar's
 * value drives _f, from which the header takes its fill and shadow color on each repaint. rebuild
 * swaps in a fresh group from the builder, and layout requests from the list content update the
 * body's size hint so the sheet can follow the rows.
 */
#include "uikit/sheet/UIBottomSelectBody.h"

#include "uikit/app_style/WidgetHeight.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIGroup.h"
#include "uikit/widgets/UIPaint.h"
#include "uikit/widgets/UIScroll.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtMath>

namespace {
UIText* titleText(const QString& title, QWidget* parent) {
    auto* t = new UIText(title, UITextStyles::dialogTitle(), parent);
    t->setAlignment(Qt::AlignCenter);
    t->setMaxLines(1);
    t->setOverflow(UITextOverflow::ellipsis);
    return t;
}

// The header over the body's title: its fill and its shadow, which reaches
// below it over the list.  It takes no clicks.
class SelectHeader final : public QWidget {
public:
    SelectHeader(UIBottomSelectBody* body, const QString& title) : QWidget(body), _body(body) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _text = titleText(title, this);
    }
    int barHeight = 0;
    static constexpr int shadowRoom = 16;

    // The widget reaches shadowRoom below the bar so the shadow has room to draw; the title gets
    // the same vertical padding as the body's own title, so the two lie on top of each other.
    void relayout(int w, int h) {
        barHeight = h;
        setGeometry(0, 0, w, h + shadowRoom);
        _text->setGeometry(0, UIBottomSelectBody::titlePaddingV, w,
                           qMax(0, h - 2 * UIBottomSelectBody::titlePaddingV));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bar(0, 0, width(), barHeight);
        const QColor shadow = _body->headerShadowColor();
        if (shadow.alpha() > 0) {
            p.save();
            p.setClipRect(QRectF(0, barHeight, width(), shadowRoom)); // below the bar only
            UIPaint::boxShadow(p, bar, 0, {shadow, QPointF(0, 3), 8, 0.5});
            p.restore();
        }
        QPainterPath path;
        // Extending the rectangle 10 px below the clipped bar cuts off its lower corners, leaving
        // only the top ones round.
        path.addRoundedRect(bar.adjusted(0, 0, 0, 10), 10, 10); // rounded top corners
        p.setClipRect(bar);
        p.fillPath(path, _body->headerBackground());
    }

private:
    UIBottomSelectBody* _body;
    UIText* _text;
};
} // namespace

UIBottomSelectBody::UIBottomSelectBody(const QString& title, ItemBuilder builder, QWidget* parent)
    : QWidget(parent), _title(title), _builder(std::move(builder)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The body's own title, under the header.
    _titleSpace = new QWidget(this);
    auto* tl = new QVBoxLayout(_titleSpace);
    tl->setContentsMargins(0, titlePaddingV, 0, titlePaddingV);
    tl->addWidget(titleText(title, _titleSpace));
    column->addWidget(_titleSpace);

    _listContent = new QWidget;
    _listContent->setAutoFillBackground(false);
    auto* ll = new QVBoxLayout(_listContent);
    // No safe-area inset below on the desktop.
    ll->setContentsMargins(listPadding, listPadding, listPadding, listPadding);
    ll->setSpacing(0);
    // The stretch stays last; rebuild inserts the group at index 0 so the rows sit above it, at
    // the top.
    ll->addStretch(1);
    // The rows are the stops.
    _scroll = UIScroll::vertical(_listContent);
    UIScroll::seeThrough(_scroll);
    // Watched for layout requests, so a change in the rows updates the body's size hint.
    _listContent->installEventFilter(this);
    column->addWidget(_scroll, 1);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &UIBottomSelectBody::onScrolled);

    _header = new SelectHeader(this, title);
    // Created last and raised so it lies over the title space and the list.
    _header->raise();
    rebuild();
}

void UIBottomSelectBody::rebuild() {
    QList<QWidget*> rows;
    if (_builder)
        rows = _builder(this, [self = QPointer<UIBottomSelectBody>(this)] {
            if (self)
                self->rebuild();
        });
    auto* group = new UIGroup(rows);
    auto* layout = static_cast<QVBoxLayout*>(_listContent->layout());
    if (_group) {
        // The old rows may be running the tap that asked for this rebuild.
        layout->removeWidget(_group);
        _group->hide();
        _group->deleteLater();
    }
    _group = group;
    layout->insertWidget(0, group);
    updateGeometry();
}

int UIBottomSelectBody::titleHeight() const {
    return _titleSpace->sizeHint().height();
}

QSize UIBottomSelectBody::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    int list = 2 * listPadding;
    if (_group) {
        const int gw = w - 2 * listPadding;
        // The group's height at the width inside the list padding; before the body has a width,
        // 400 is assumed.
        list += widgetHeightFor(_group, gw);
    }
    return {w, titleHeight() + list};
}

void UIBottomSelectBody::resizeEvent(QResizeEvent*) {
    static_cast<SelectHeader*>(_header)->relayout(width(), titleHeight());
    _header->raise();
}

bool UIBottomSelectBody::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _listContent && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void UIBottomSelectBody::onScrolled(int p) {
    // The shadow grows over the first 50 px; once nearly full it stays.
    if (p < shadowDistance || _f < 0.8)
        _f = qMin<qreal>(1.0, p / shadowDistance);
    _header->update();
}

QColor UIBottomSelectBody::headerBackground() const {
    // White once past 0.8, that is 40 px of scroll.
    return _f > 0.8 ? UIColor::white() : QColor(0xFC, 0xFC, 0xFC);
}

QColor UIBottomSelectBody::headerShadowColor() const {
    QColor c(0xEA, 0xEA, 0xEA);
    // Alpha 120 at full fraction; 0.5 gives 60.
    c.setAlpha(qBound(0, qRound(120 * qMax<qreal>(0, _f)), 255));
    return c;
}
