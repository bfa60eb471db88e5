/*
 * Each method hands one channel link from AppLink to UrlLaunchUtil::open without the scheme check,
 * and ignores whether it opened.
 */
#include "desktop/AppLinkTool.h"

#include "core/config/AppLink.h"
#include "desktop/UrlLaunchUtil.h"

void AppLinkTool::openTermsOfService() {
    UrlLaunchUtil::open(AppLink::termsOfServiceUrl());
}

void AppLinkTool::openPrivacyPolicy() {
    UrlLaunchUtil::open(AppLink::privacyPolicy());
}

void AppLinkTool::openUserManual() {
    UrlLaunchUtil::open(AppLink::userManualUrl());
}

void AppLinkTool::openContacts() {
    UrlLaunchUtil::open(AppLink::contacts());
}
