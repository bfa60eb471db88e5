#include "core/storage/AppGlobalData.h"

#include "base/ServiceHost.h"
#include "core/storage/StorageTool.h"

namespace {
// A service of the run, so each run (each test) starts with nothing cached.
struct Cache {
    std::optional<QString> cloudToken;
    std::optional<QString> cloudPwd;
};
} // namespace

std::optional<QString>& AppGlobalData::cloudToken() {
    return ServiceHost::get<Cache>().cloudToken;
}

std::optional<QString>& AppGlobalData::cloudPwd() {
    return ServiceHost::get<Cache>().cloudPwd;
}

void AppGlobalData::makeIn(ServiceHost& host) {
    host.makeInOrder<Cache>();
}

void AppGlobalData::init() {
    cloudToken() = StorageTool::cloudToken();
    cloudPwd() = StorageTool::cloudPwd();
}

std::optional<QString> AppGlobalData::getCloudToken() {
    std::optional<QString>& cached = cloudToken();
    if (!cached)
        cached = StorageTool::cloudToken();
    return cached;
}

bool AppGlobalData::updateCloudToken(const std::optional<QString>& token) {
    const bool stored = StorageTool::saveCloudToken(token);
    // The session follows the caller even when the file could not be written:
    // sign-out must not keep a token alive in memory.
    cloudToken() = token;
    return stored;
}
