#pragma once

#include "core/process/SingleInstanceGuard.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <QStringList>
#include <gtest/gtest.h>

// Starts a guard and waits for its decision; gives whether it is first.
inline bool decide(SingleInstanceGuard& guard, const QStringList& arguments = {}) {
    QSignalSpy first(&guard, &SingleInstanceGuard::firstInstance);
    QSignalSpy second(&guard, &SingleInstanceGuard::secondInstance);
    guard.start(arguments);
    EXPECT_TRUE(testsupport::waitUntil([&] { return first.size() + second.size() > 0; }, 10000));
    EXPECT_EQ(first.size() + second.size(), 1);
    return first.size() == 1;
}
