/*
 * Builds rows from UIRowItemOptions. buildContent lays out leading, a title-over-detail column,
 * status and trailing in one horizontal layout, turning text options into one-line UIText parts.
 * UIRowItem wraps that content, padded, in a UIButton, and paints any decoration around it;
 * UIRowItemInfo lays the same content directly in itself with fixed 13-px gaps and paints its own
 * background. Both copy the options for painting.
 */
#include "uikit/widgets/UIRowItem.h"

#include "uikit/theme/UIButtonStyles.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UIConstant.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace uirow {
namespace {
QWidget* textPart(QWidget* given, const QString& text, const UITextStyle& style,
                  Qt::Alignment align) {
    // A given widget that is a UIText is styled like text; any other given widget is returned as
    // it is, and the text is used only when no widget is given.
    UIText* t = qobject_cast<UIText*>(given);
    if (!given && !text.isEmpty())
        t = new UIText(text);
    if (t) {
        // A style the caller set on the UIText is kept.
        if (!t->textStyle())
            t->setTextStyle(style);
        t->setMaxLines(1);
        t->setOverflow(UITextOverflow::ellipsis);
        t->setAlignment(align | Qt::AlignVCenter);
        return t;
    }
    return given;
}
} // namespace

QWidget* buildContent(const UIRowItemOptions& o, int afterLeading, int afterTitle,
                      bool titleColumnAlways, QWidget** titleOut, QWidget** statusOut) {
    auto* row = new QWidget;
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    QWidget* title = textPart(o.title, o.titleText, UITextStyles::rowItemTitle(), Qt::AlignLeft);
    QWidget* detail =
        textPart(o.detail, o.detailText, UITextStyles::rowItemDetail(), Qt::AlignLeft);
    QWidget* status =
        textPart(o.status, o.statusText, UITextStyles::rowItemStatus(), Qt::AlignRight);
    // Whether anything follows the title column, which decides the gap after it.
    const bool tail = status || o.trailing;

    if (o.leading) {
        h->addWidget(o.leading, 0, Qt::AlignVCenter);
        if (afterLeading > 0)
            h->addSpacing(afterLeading);
    }
    QWidget* column = nullptr;
    // Stretches above and below centre the title and detail vertically in the row.
    if (title || detail || titleColumnAlways) {
        column = new QWidget;
        auto* v = new QVBoxLayout(column);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        v->addStretch();
        if (title)
            v->addWidget(title);
        if (detail)
            v->addWidget(detail);
        v->addStretch();
        // The title column takes the free width (stretch 1) unless the status is to take it, when
        // the status gets the stretch instead.
        column->setSizePolicy(o.statusExpanded ? QSizePolicy::Preferred : QSizePolicy::Expanding,
                              QSizePolicy::Preferred);
        h->addWidget(column, o.statusExpanded ? 0 : 1);
        if (tail && afterTitle > 0)
            h->addSpacing(afterTitle);
    }
    if (status) {
        status->setSizePolicy(o.statusExpanded ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                              status->sizePolicy().verticalPolicy());
        h->addWidget(status, o.statusExpanded ? 1 : 0, Qt::AlignVCenter | Qt::AlignRight);
    }
    // With no column or status to take the free width, a stretch pushes the trailing part to the
    // right.
    if (!column && !status && !o.statusExpanded)
        h->addStretch(1);
    if (o.trailing)
        h->addWidget(o.trailing, 0, Qt::AlignVCenter);
    if (titleOut)
        *titleOut = title;
    if (statusOut)
        *statusOut = status;
    return row;
}
} // namespace uirow

UIRowItem::UIRowItem(const UIRowItemOptions& o, QWidget* parent) : QWidget(parent), _opts(o) {
    // The gap after the leading part is only wanted when there is one.
    QWidget* content =
        uirow::buildContent(o, o.leading ? o.spacing : 0, o.spacing, false, &_title, &_status);
    auto* box = new QWidget;
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(o.padding);
    bl->addWidget(content);
    UIButtonStyle style =
        o.isTab ? UIButtonStyles::rowItemTabStyle(o.backgroundColor, UIColor::white(), o.selected,
                                                  o.radius)
                : UIButtonStyles::rowItemStyle(o.backgroundColor, o.selected, o.radius);
    // The button wraps the padded box, so the whole row inside the margins takes the tap.
    _button = new UIButton(o.onTap, box, {.height = o.height, .style = style});
    // A selected row stays selected under the pointer: the flag also puts the
    // button in the selected state, which is resolved before hovering.
    _button->setSelected(o.selected);
    // The button fills what it covers: inside a decoration's border, so the
    // border shows.
    const int bw = o.decoration && o.decoration->border ? qCeil(o.decoration->border->width) : 0;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(o.margin + QMargins(bw, bw, bw, bw));
    outer->setSpacing(0);
    outer->addWidget(_button);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UIRowItem::paintEvent(QPaintEvent*) {
    if (!_opts.decoration)
        return;
    QPainter p(this);
    // The decoration covers the area inside the margins, which holds the button and the border
    // around it.
    UIPaint::decoration(p, QRectF(rect().marginsRemoved(_opts.margin)), *_opts.decoration);
}

UIRowItemInfo::UIRowItemInfo(const UIRowItemOptions& o, QWidget* parent)
    : QWidget(parent), _opts(o) {
    // A row holding only a leading widget gets no gap after it.
    const bool onlyLeading = !o.title && o.titleText.isEmpty() && !o.status &&
                             o.statusText.isEmpty() && !o.detail && o.detailText.isEmpty() &&
                             !o.trailing;
    QWidget* content =
        uirow::buildContent(o, o.leading && !onlyLeading ? 13 : 0, 13, false, nullptr, nullptr);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(o.padding);
    l->setSpacing(0);
    l->addWidget(content);
    if (o.height) {
        // A given height is raised to at least the standard row height.
        setFixedHeight(qMax(*o.height, UIConstant::rowItemH));
    } else {
        setMinimumHeight(UIConstant::rowItemH);
    }
    setSizePolicy(QSizePolicy::Expanding, o.height ? QSizePolicy::Fixed : QSizePolicy::Preferred);
}

QSize UIRowItemInfo::minimumSizeHint() const {
    // The minimum height is never under the standard row height, whatever the content asks.
    QSize s = QWidget::minimumSizeHint();
    s.setHeight(qMax(s.height(), UIConstant::rowItemH));
    return s;
}

void UIRowItemInfo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    UIDecoration d = _opts.decoration.value_or(UIDecoration{});
    // Without a decoration, the background colour (white by default), radius and border of the
    // options are drawn.
    if (!_opts.decoration) {
        d.color = _opts.backgroundColor.value_or(UIColor::white());
        d.radius = _opts.radius;
        d.border = _opts.border;
    }
    UIPaint::decoration(p, QRectF(rect()), d);
}
