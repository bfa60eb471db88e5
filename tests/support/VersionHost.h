#pragma once

#include "tools/cloud-sim/src/CloudSimulator.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

// A cloud simulator of its own that publishes `file` as its version file;
// null, the failure recorded, when it does not start.
inline std::unique_ptr<cloudsim::CloudSimulator> publishingVersions(const QString& file) {
    auto published = std::make_unique<cloudsim::CloudSimulator>();
    cloudsim::SimOptions options;
    options.port = 0;
    options.echo = false;
    options.versionFile = file;
    const cloudsim::StartResult started = published->start(options);
    EXPECT_TRUE(started.ok) << started.error.toStdString();
    return started.ok ? std::move(published) : nullptr;
}

} // namespace testsupport
