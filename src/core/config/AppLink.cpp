/*
 * Builds the legal, manual, contact and update-check addresses from host names in the build
 * settings. Each call picks the China hosts or the global ones by the channel stored at that
 * moment. Only the paths are fixed in this file.
 */
#include "core/config/AppLink.h"

#include "core/config/BuildConfig.h"
#include "core/config/ConfigText.h"

namespace {
// True for cntest and cnrelease; the channel is read again from the preferences on each call.
bool chinaSite() {
    return isChinaChannel(currentChannelType());
}
} // namespace

QString AppLink::termsOfServiceUrl() {
    if (chinaSite())
        return fromView(BuildConfig::staticHostCn) +
               QStringLiteral(
                   "/www/images/products/qn-tq4/tq4_user-service-agreement_20250224.pdf");
    return fromView(BuildConfig::staticHostGlobal) +
           QStringLiteral("/www/images/products/qn-tq4/tq4_user-service-agreement_20250225.pdf");
}

QString AppLink::privacyPolicy() {
    if (chinaSite())
        return fromView(BuildConfig::staticHostCn) +
               QStringLiteral("/www/images/products/qn-tq4/tq4_privacy-policy_20250224.pdf");
    return fromView(BuildConfig::staticHostGlobal) +
           QStringLiteral("/www/images/products/qn-tq4/tq4_privacy-policy_20250225.pdf");
}

QString AppLink::userManualUrl() {
    if (chinaSite())
        return fromView(BuildConfig::docsHostCn) + QStringLiteral("/kvm/user_guide/qn-tq4/");
    return fromView(BuildConfig::docsHostGlobal) +
           QStringLiteral("/router/en/4/user_guide/qn-tq4/");
}

QString AppLink::contacts() {
    if (chinaSite())
        return fromView(BuildConfig::webHostCn) + QStringLiteral("/contacts/");
    return fromView(BuildConfig::webHostGlobal) + QStringLiteral("/contacts/");
}

QString AppLink::versionFileName(ChannelType channel) {
    // Only three channels have a version file of their own; dev, test and obl fall through to the
    // test file, as does any value outside the listed cases.
    switch (channel) {
    case ChannelType::release:
        return QStringLiteral("app_version.json");
    case ChannelType::cntest:
        return QStringLiteral("app_version_cnTest.json");
    case ChannelType::cnrelease:
        return QStringLiteral("app_version_cn.json");
    case ChannelType::dev:
    case ChannelType::test:
    case ChannelType::obl:
        break;
    }
    return QStringLiteral("app_version_test.json");
}

QString AppLink::versionFileUrl(ChannelType channel) {
    // The global static host is used for every channel, the China ones included; cnrelease, for
    // example, gives that host + "/app/kvm/app_version_cn.json".
    return fromView(BuildConfig::staticHostGlobal) + QStringLiteral("/app/kvm/") +
           versionFileName(channel);
}
