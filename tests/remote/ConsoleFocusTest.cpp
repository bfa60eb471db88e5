// Where the keyboard is in a console window's own pages: on the page's
// control from the start, and Tab never rests on the bare document.
#include "console/ConsoleWindow.h"
#include "console/LocalPages.h"
#include "tests/remote/OwnConsoleWindow.h"
#include "tests/remote/RemoteTestEnv.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::waitUntil;

TEST(ConsoleFocus, TheConnectingPageHasTheKeyboardAndTabStaysOnItsControls) {
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        const remotetest::OwnConsoleWindow own;
        const QPointer<ConsoleWindow>& window = own.window;
        // As the console program opens it: the page, then the window.
        window->evaluateJavaScript(localpages::writeDocument(
            localpages::text(QStringLiteral("connecting"), QString::fromLatin1(language), {})));
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // What the page's keyboard is on: the element's id, or its tag.
        const auto active = [&] {
            QString id;
            bool done = false;
            window->evaluateForValue(
                QStringLiteral("document.readyState === 'complete' && document.activeElement"
                               " ? (document.activeElement.id || document.activeElement.tagName)"
                               " : ''"),
                [&](const QVariant& v) {
                    id = v.toString();
                    done = true;
                });
            EXPECT_TRUE(waitUntil([&] { return done || !window; }, 10000));
            return id;
        };
        ASSERT_TRUE(waitUntil([&] { return !active().isEmpty(); }, 15000));
        EXPECT_EQ(active(), QStringLiteral("cancel"));
        // Tab and Shift+Tab, one and two presses: still on its one control.
        for (const Qt::KeyboardModifiers mods :
             {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            for (int i = 0; i < 2; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, mods);
                // The key has reached the page once a script after it answers.
                EXPECT_EQ(active(), QStringLiteral("cancel"));
            }
        }
    }
}
