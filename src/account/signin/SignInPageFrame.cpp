/*
 * Wraps a sign-in page in a zero-margin vertical layout, with the app bar above the body.
 */
#include "account/signin/SignInPageFrame.h"

#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIAppBar.h"

#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace signin {

UIAppBar* framePage(QWidget* page, const QString& title, QWidget* body,
                    std::optional<QColor> barColor) {
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, UIColor::white());
    page->setPalette(pal);

    auto* bar = new UIAppBar({.titleText = title, .backgroundColor = barColor});
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(bar);
    // Stretch 1 gives the body all the height the bar leaves.
    l->addWidget(body, 1);
    return bar;
}

} // namespace signin
