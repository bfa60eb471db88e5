#include "settings/AboutDialog.h"

#include "core/config/AppEnvConfig.h"
#include "core/config/ChannelType.h"
#include "desktop/AppLinkTool.h"
#include "l10n/S.h"
#include "settings/SettingsWidgets.h"
#include "uikit/app_style/LogiWidget.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 480;
const QColor kLinkColor(0x36, 0xA6, 0xB3);

UIText* centredLine(const QString& text, const QString& name) {
    auto* t = new UIText(text, UITextStyles::kit(14, 400, UIColor::primaryText()));
    t->setAlignment(Qt::AlignHCenter);
    t->setObjectName(name);
    return t;
}
} // namespace

AboutTessaroDialog::AboutTessaroDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(kObjectName);
    setFixedWidth(kWidth);
    QVBoxLayout* v = settingsui::panelColumn(this, QMargins(16, 16, 16, 24));

    title_ = new UIText(QString(), UITextStyles::kit(17, 400, UIColor::primaryText()));
    auto* header = settingsui::dialogHeader(this, title_, UIColor::tertiaryText(), kCloseName, 22);
    v->addWidget(header);
    v->addSpacing(16);
    v->addWidget(settingsui::hLine(QColor(0xF5, 0xF5, 0xF5)));
    v->addSpacing(16);
    auto* logo = new LogiWidget;
    logo->setFixedSize(LogiWidget::extent, LogiWidget::extent);
    v->addWidget(logo, 0, Qt::AlignHCenter);
    v->addSpacing(14);
    // The version line is built from version and build suffix alone, with no translated part, so
    // retranslate leaves it untouched.
    v->addWidget(centredLine(QStringLiteral("V") + AppEnvConfig::version() + QLatin1Char(' ') +
                                 AppEnvConfig::buildSuffix(),
                             kVersionName));
    v->addSpacing(6);
    copyright_ = centredLine(QString(), kCopyrightName);
    v->addWidget(copyright_);
    // Read now: the channel may have been changed by the log view.
    if (isChinaChannel(currentChannelType())) {
        v->addSpacing(6);
        filing_ = centredLine(QString(), kFilingName);
        v->addWidget(filing_);
    }
    v->addSpacing(6);
    auto* links = new QWidget;
    auto* ll = new QHBoxLayout(links);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(12);
    // Stretches on both sides centre the two links, which sit 12 apart.
    ll->addStretch(1);
    terms_ = new settingsui::LinkText(QString(), 14, kLinkColor,
                                      [] { AppLinkTool::openTermsOfService(); });
    terms_->setObjectName(kTermsName);
    privacy_ = new settingsui::LinkText(QString(), 14, kLinkColor,
                                        [] { AppLinkTool::openPrivacyPolicy(); });
    privacy_->setObjectName(kPrivacyName);
    ll->addWidget(terms_);
    ll->addWidget(privacy_);
    ll->addStretch(1);
    v->addWidget(links);
    retranslate();
}

void AboutTessaroDialog::retranslate() {
    const S& s = S::current();
    title_->setText(s.account_about());
    copyright_->setText(s.account_copyrightTip());
    if (filing_)
        filing_->setText(s.account_websiteFilingTip());
    terms_->setText(s.account_termOfService());
    privacy_->setText(s.account_privacyPolicy());
}

void AboutTessaroDialog::changeEvent(QEvent* e) {
    // The base handler still runs for every event, language changes included.
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

UIRouteResult showAboutTessaroDialog(QWidget* context) {
    // Each call builds a new dialog through the factory.
    return settingsui::showModal(context, [] { return new AboutTessaroDialog; });
}
