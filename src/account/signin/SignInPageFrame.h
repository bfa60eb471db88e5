#pragma once

#include <QColor>
#include <QString>
#include <optional>

class QObject;
class QWidget;
class UIAppBar;

namespace signin {

// Lays `page` out as a white page of the sign-in panel: the kit's app bar
// titled `title` (its back control pops the page) above `body`.  Without a
// bar colour the bar keeps the kit's own.
UIAppBar* framePage(QWidget* page, const QString& title, QWidget* body,
                    std::optional<QColor> barColor);

} // namespace signin
