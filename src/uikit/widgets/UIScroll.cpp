/*
 * Makes vertical-only scroll areas and lets a scroll area and its content paint no background of
 * their own.
 */
#include "uikit/widgets/UIScroll.h"

#include <QScrollArea>

namespace UIScroll {

QScrollArea* vertical(QWidget* content, const QString& name) {
    auto* scroll = new QScrollArea;
    if (!name.isEmpty())
        scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (content)
        scroll->setWidget(content);
    return scroll;
}

void seeThrough(QScrollArea* scroll) {
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Without content yet only the area and its viewport are changed.
    if (QWidget* content = scroll->widget())
        content->setAutoFillBackground(false);
}

} // namespace UIScroll
