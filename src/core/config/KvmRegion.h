#pragma once

#include <QString>

// Cloud region; each carries the API base URL of its deployment.
enum class KvmRegion { dev, test, release, testcn, releasecn, omb };

// Scheme and host, no path (a build setting).
QString kvmRegionBaseUrl(KvmRegion region);

class KvmRegionTool {
public:
    // The region of the channel stored right now.
    static KvmRegion defautMainRegion();
};
