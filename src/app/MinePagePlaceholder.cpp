/*
 * Shows the signed-in user's name, and under it the e-mail or phone, as read from CloudProvider.
 * It refreshes once when built and again on each changed signal. shownName and shownDetail read
 * back the texts on display.
 */
#include "MinePagePlaceholder.h"

#include "CloudProvider.h"
#include "theme/UIColor.h"
#include "theme/UITextStyles.h"
#include "widgets/UIText.h"

#include <QVBoxLayout>

MinePagePlaceholder::MinePagePlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(kObjectName);
    setAutoFillBackground(true);
    name_ = new UIText(QString(), UITextStyles::kit(14, 400, UIColor::primaryText()));
    name_->setObjectName(QStringLiteral("MineUserName"));
    // The detail text is black at 35% opacity.
    detail_ = new UIText(QString(), UITextStyles::kit(14, 400, UIColorConfig::blackAt(0.35)));
    detail_->setObjectName(QStringLiteral("MineUserDetail"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(24, 24, 24, 24);
    l->setSpacing(4);
    l->addWidget(name_);
    l->addWidget(detail_);
    l->addStretch(1);
    connect(&CloudProvider::provider(), &CloudProvider::changed, this,
            &MinePagePlaceholder::refresh);
    refresh();
}

QString MinePagePlaceholder::shownName() const {
    return name_->text();
}

QString MinePagePlaceholder::shownDetail() const {
    return detail_->text();
}

void MinePagePlaceholder::refresh() {
    const std::optional<UserInfoM>& user = CloudProvider::provider().userInfo();
    // With no user, or a user without a username, the name is empty.
    name_->setText(user ? user->username.value_or(QString()) : QString());
    QString detail;
    if (user)
        detail = user->email ? *user->email : user->phone.value_or(QString());
    detail_->setText(detail);
}
