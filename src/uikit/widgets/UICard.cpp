/*
 * Wraps a child in a white rounded card from two nested widgets. The card's layout reserves the
 * margin plus the border width around an inner widget, and that inner widget's layout adds the
 * padding around the child. The card paints the white decoration inside its margin, while an event
 * filter re-clips the inner widget to the rounded shape after every resize.
 */
#include "uikit/widgets/UICard.h"

#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIPaint.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

UICard::UICard(QWidget* child, const Options& options, QWidget* parent)
    : QWidget(parent), _child(child), _opts(options) {
    auto* outer = new QVBoxLayout(this);
    // The border width is rounded up, so a 1.5-px border reserves 2 px and the content stays clear
    // of the stroke.
    const int bw = options.border ? qCeil(options.border->width) : 0;
    outer->setContentsMargins(options.margin + QMargins(bw, bw, bw, bw));
    outer->setSpacing(0);
    _clip = new QWidget(this);
    _clip->installEventFilter(this);
    auto* inner = new QVBoxLayout(_clip);
    inner->setContentsMargins(options.padding);
    inner->setSpacing(0);
    if (child)
        inner->addWidget(child);
    outer->addWidget(_clip);
}

bool UICard::eventFilter(QObject* o, QEvent* e) {
    if (o == _clip && e->type() == QEvent::Resize)
        UIPaint::roundClip(_clip, radius);
    return QWidget::eventFilter(o, e);
}

void UICard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    UIDecoration d;
    d.color = UIColor::white();
    d.radius = radius;
    d.border = _opts.border;
    UIPaint::decoration(p, QRectF(rect().marginsRemoved(_opts.margin)), d);
}
