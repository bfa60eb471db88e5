/*
 * Opens the fixed public pages: terms of service, privacy policy, user manual and contacts. Each
 * one hands its AppLink address to UrlLaunchUtil.
 */
#include "AppLinkTool.h"

#include "UrlLaunchUtil.h"
#include "config/AppLink.h"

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
