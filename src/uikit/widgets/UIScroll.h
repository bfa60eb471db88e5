#pragma once

#include <QScrollArea>
#include <QString>

namespace UIScroll {

// A frameless scroll area that fits `content` to its width and scrolls it
// up and down.  It takes no focus, so a click inside never pulls the focus
// away from a field (its suffix buttons would vanish mid-click).
QScrollArea* vertical(QWidget* content, const QString& name = {});

} // namespace UIScroll
