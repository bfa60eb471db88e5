/*
 * Builds the signed-out page: the caption bar at the fixed bar height, and under it the sign-in
 * panel, whose navigator starts at LoginPage. The panel is wrapped in a BaseScaffold that takes
 * all the remaining height. The hidden log toggle is attached to the page itself.
 */
#include "app/StartPage.h"

#include "account/LoginPage.h"
#include "app/CustomWindowCaption.h"
#include "app/HiddenLogToggle.h"
#include "app/NavContainer.h"
#include "uikit/app_style/BaseScaffold.h"

#include <QVBoxLayout>

StartPage::StartPage(QWidget* parent) : QWidget(parent) {
    setObjectName(kObjectName);

    auto* caption = new CustomWindowCaption;
    caption->setFixedHeight(CustomWindowCaption::kBarHeight);

    panel_ = new NavContainer([]() -> QWidget* { return new LoginPage; });
    panel_->setObjectName(QStringLiteral("SignInPanel"));
    // A zero minimum width and an expanding policy let the panel take the full width of the
    // window.
    panel_->setMinimumWidth(0);
    panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(caption);
    layout->addWidget(new BaseScaffold(panel_), 1);

    toggle_ = new HiddenLogToggle(HiddenLogToggle::Variant::startPage, nullptr, this);
    toggle_->attach(this);
}
