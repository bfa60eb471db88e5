#pragma once

#include <QCoreApplication>
#include <functional>
#include <memory>

namespace testsupport {

using ApplicationFactory = std::function<std::unique_ptr<QCoreApplication>(int&, char**)>;

// A test binary's main: every test inside the application `makeApplication`
// makes, each with the isolation of TestIsolation.h, the build's helper
// programs in reach.
int runTestMain(int& argc, char** argv, const ApplicationFactory& makeApplication);

} // namespace testsupport
