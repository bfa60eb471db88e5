/*
 * Maps the stored channel to its cloud region, and a region to the API base URL from the build
 * settings.
 */
#include "core/config/KvmRegion.h"

#include "core/config/BuildConfig.h"
#include "core/config/ChannelType.h"
#include "core/config/ConfigText.h"

QString kvmRegionBaseUrl(KvmRegion region) {
    switch (region) {
    case KvmRegion::dev:
        return fromView(BuildConfig::apiDev);
    case KvmRegion::test:
        return fromView(BuildConfig::apiTest);
    case KvmRegion::release:
        return fromView(BuildConfig::apiRelease);
    case KvmRegion::testcn:
        return fromView(BuildConfig::apiTestCn);
    case KvmRegion::releasecn:
        return fromView(BuildConfig::apiReleaseCn);
    case KvmRegion::omb:
        return fromView(BuildConfig::apiOmb);
    }
    // Reached only with a value outside the enum's six members; the release API is the fallback.
    return fromView(BuildConfig::apiRelease);
}

KvmRegion KvmRegionTool::defautMainRegion() {
    // The channel and region names differ: obl maps to omb, cntest to testcn and cnrelease to
    // releasecn.
    switch (currentChannelType()) {
    case ChannelType::release:
        return KvmRegion::release;
    case ChannelType::dev:
        return KvmRegion::dev;
    case ChannelType::test:
        return KvmRegion::test;
    case ChannelType::obl:
        return KvmRegion::omb;
    case ChannelType::cntest:
        return KvmRegion::testcn;
    case ChannelType::cnrelease:
        return KvmRegion::releasecn;
    }
    return KvmRegion::release;
}
