#pragma once

#include "account/LoginPage.h"
#include "app/AppTabPage.h"
#include "app/DeskTabPage.h"
#include "device/DeviceCard.h"
#include "device/HomePage.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"

namespace a11ytest {

// The real shell against the simulator, started signed out or as "demo"
// with its three devices.
class A11yShellTest : public shelltest::ShellTest {
protected:
    LoginPage* startSignedOut() {
        startApp();
        LoginPage* login = nullptr;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return (login = shelltest::visible<LoginPage>(window())); }));
        return login;
    }
    DeskTabPage* startSignedIn() {
        storeSignIn();
        startApp();
        AppTabPage* tab = nullptr;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return (tab = shelltest::visible<AppTabPage>(window())); }));
        return tab ? tab->desk() : nullptr;
    }
    static HomePage* gridWithCards(DeskTabPage* desk) {
        HomePage* grid = desk ? desk->findChild<HomePage*>() : nullptr;
        EXPECT_TRUE(grid &&
                    testsupport::waitUntil([&] { return grid->cards().size() == 3; }, 10000));
        return grid;
    }
    static DeviceCard* card(HomePage* grid, const QString& name) {
        for (DeviceCard* c : grid->cards())
            if (c->device().deviceName == name)
                return c;
        return nullptr;
    }
};

} // namespace a11ytest
