#include "core/storage/AppGlobalData.h"

#include "core/storage/StorageTool.h"

void AppGlobalData::init() {
    cloudToken = StorageTool::cloudToken();
    cloudPwd = StorageTool::cloudPwd();
}

std::optional<QString> AppGlobalData::getCloudToken() {
    if (!cloudToken)
        cloudToken = StorageTool::cloudToken();
    return cloudToken;
}

bool AppGlobalData::updateCloudToken(const std::optional<QString>& token) {
    const bool stored = StorageTool::saveCloudToken(token);
    // The session follows the caller even when the file could not be written:
    // sign-out must not keep a token alive in memory.
    cloudToken = token;
    return stored;
}
