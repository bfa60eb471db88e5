#pragma once

#include <QString>
#include <optional>

class ServiceHost;

// The run's cache of the two values start-up needs before the interface
// exists: the cloud token and the remembered password.
class AppGlobalData {
public:
    static std::optional<QString>& cloudToken();
    static std::optional<QString>& cloudPwd();

    // The composition makes the cache in its order; init fills it.
    static void makeIn(ServiceHost& host);
    // Loads both from the data files (opened).  Call after StorageTool::init.
    static void init();
    // The cached token; loads it from storage when the cache is empty.
    static std::optional<QString> getCloudToken();
    // Stores the token (none deletes the file), then updates the cache.
    static bool updateCloudToken(const std::optional<QString>& token);
};
