#pragma once

#include "core/config/ChannelType.h"

#include <QString>

// Web pages and the update check's version file of the channel stored right now.
// Every getter reads the channel again; nothing is cached.
class AppLink {
public:
    static QString termsOfServiceUrl();
    static QString privacyPolicy();
    static QString userManualUrl();
    static QString contacts();

    // "app_version.json", "app_version_cnTest.json", "app_version_cn.json" or
    // "app_version_test.json".
    static QString versionFileName(ChannelType channel);
    // Global static host + "/app/kvm/" + the channel's version file.
    static QString versionFileUrl(ChannelType channel);
    static QString versionFileUrl() { return versionFileUrl(currentChannelType()); }
};
