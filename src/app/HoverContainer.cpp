/*
 * A clickable update icon: a font glyph centred in the widget, drawn in dangerFont or, while the
 * pointer is inside, dangerFontHover. Its callback runs either on a left-button release inside the
 * widget or when activated through UIFocusable, and an empty callback does nothing. Enter and
 * leave events set hovered_ and recolour the glyph at once.
 */
#include "app/HoverContainer.h"

#include "uikit/icons/QNFontIcon.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIFocusable.h"

#include <QMouseEvent>
#include <QVBoxLayout>

HoverContainer::HoverContainer(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("UpdateIcon"));
    setCursor(Qt::PointingHandCursor);
    icon_ = new QNFontIcon(QNIcons::newVersion, kIconSize);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(icon_, 0, Qt::AlignCenter);
    applyColour();
    UIFocusable::make(this, [this] {
        if (onTap_)
            onTap_();
    });
}

void HoverContainer::applyColour() {
    icon_->setColor(hovered_ ? UIColor::dangerFontHover() : UIColor::dangerFont());
}

void HoverContainer::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    applyColour();
    QWidget::enterEvent(e);
}

void HoverContainer::leaveEvent(QEvent* e) {
    hovered_ = false;
    applyColour();
    QWidget::leaveEvent(e);
}

void HoverContainer::mousePressEvent(QMouseEvent* e) {
    // Accepting the press keeps it from reaching the parents, so the release is delivered here.
    e->accept();
}

void HoverContainer::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    // A release outside the widget, or with another button, does nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
        onTap_();
}
