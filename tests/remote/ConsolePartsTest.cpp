// The parts of a console connection on their own, without a manager: what
// each does with no console open.
#include "remote/ConsolePageBridge.h"
#include "remote/ConsoleSession.h"
#include "remote/ConsoleTeardown.h"
#include "remote/WebViewManagerOptions.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

TEST(ConsoleParts, OnlyThePagesCancelEndsTheConsoleThroughItsOwner) {
    ConsoleSession session;
    const WebViewManagerOptions options;
    int ends = 0;
    ConsolePageBridge bridge(session, options, [&ends] { ++ends; });
    for (const char* message : {R"({"type":"cancel_upload"})", R"({"type":"cancel_download"})",
                                R"({"type":"upload_file"})", R"({"type":"cancel_action"})"})
        bridge.handleJvascriptMessage(QString::fromUtf8(message), nullptr);
    EXPECT_EQ(ends, 1);
}

// The account side's teardown is counted even without a console (a Remote
// Control under way then opens none); the user's is not.
TEST(ConsoleParts, ATeardownWithoutAConsoleOnlyCountsTheAccountsEnd) {
    ConsoleSession session;
    ConsoleTeardown teardown(session);
    QCoro::waitFor(teardown.cleanup(true));
    EXPECT_EQ(teardown.accountEnds(), 0u);
    QCoro::waitFor(teardown.cleanup(false));
    EXPECT_EQ(teardown.accountEnds(), 1u);
    EXPECT_EQ(session.sequence, 0u);
    EXPECT_FALSE(session.stopReconnect);
    EXPECT_FALSE(teardown.isCleaningUp());
}
