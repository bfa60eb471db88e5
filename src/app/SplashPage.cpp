#include "app/SplashPage.h"

#include "app/AppRouteName.h"
#include "app/ShellHooks.h"
#include "core/config/AppEnvConfig.h"
#include "core/log/LogData.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "state/NetworkProvider.h"
#include "uikit/app_style/BaseScaffold.h"
#include "uikit/app_style/LogiWidget.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kLogoExtent = 120;
} // namespace

SplashPage::SplashPage(QWidget* parent) : QWidget(parent) {
    setObjectName(kObjectName);

    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addStretch(1);
    auto* logo = new LogiWidget;
    logo->setFixedSize(kLogoExtent, kLogoExtent);
    v->addWidget(logo, 0, Qt::AlignHCenter);
    v->addSpacing(12);
    auto* name =
        new UIText(QStringLiteral("Tessaro"), UITextStyles::kit(32, 400, QColor(0x36, 0x3C, 0x49)));
    name->setAlignment(Qt::AlignHCenter);
    v->addWidget(name, 0, Qt::AlignHCenter);
    v->addSpacing(16);
    title_ = new UIText(QString(), UITextStyles::kit(16, 400, UIColor::tertiaryText()));
    title_->setObjectName(QStringLiteral("SplashStartTitle"));
    title_->setAlignment(Qt::AlignHCenter);
    v->addWidget(title_, 0, Qt::AlignHCenter);
    v->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BaseScaffold(column));
    retranslate();

    // The sidebar and the About dialog read the version from here.
    AppEnvConfig::getPackageInfo();
    // The log view of this run stays as it is; the next start begins without it.
    SpUtil::getInstance().putBool(StorageTool::kAppLogEnable, false);
    // The rest waits for the first frame, so the window shows at once.
    QTimer::singleShot(kFrameFallbackMs, this, &SplashPage::start);
}

void SplashPage::start() {
    if (started_)
        return;
    started_ = true;
    gotoPage();
}

void SplashPage::retranslate() {
    title_->setText(S::current().account_startTitle());
}

void SplashPage::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

QCoro::Task<> SplashPage::gotoPage() {
    QPointer<SplashPage> self(this);
    // Copies: a hook's work lives on in this frame even when other hooks are installed.
    const ShellHooks hooks = ShellHooks::current();
    if (hooks.initTunnel)
        co_await hooks.initTunnel();
    if (!self)
        co_return;
    scheduleRouteChoice();
    // Runs beside the route choice; its outcome does not touch it.
    if (hooks.checkVersion)
        co_await hooks.checkVersion();
}

void SplashPage::scheduleRouteChoice() {
    routeWanted_ = true;
    update(); // the next frame
    QTimer::singleShot(kFrameFallbackMs, this, &SplashPage::runRouteChoice);
}

void SplashPage::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    if (!started_)
        QTimer::singleShot(0, this, &SplashPage::start);
    if (routeWanted_ && !routeChosen_)
        QTimer::singleShot(0, this, &SplashPage::runRouteChoice);
}

void SplashPage::runRouteChoice() {
    if (routeChosen_ || !routeWanted_)
        return;
    routeChosen_ = true;
    chooseRoute();
}

void SplashPage::chooseRoute() {
    if (!AppGlobalData::cloudToken() || !AppGlobalData::cloudPwd()) {
        AppRouteName::goStartPage(false);
        return;
    }
    // Not awaited: their holders publish the results to the tab page.
    NetworkProvider::provider().getServerNodeList();
    NetworkProvider::provider().getDeviceList();
    CloudProvider::provider().getUserInfo();
    AppRouteName::goHomeTab();
}
