#pragma once

#include "tests/account_device/PagesTestEnv.h"

// Each case: the page fixture with a blank first page in a shown kit window
// and the settings hooks installed.
class SettingsTest : public pagestest::PagesTest {
protected:
    void SetUp() override;
    void TearDown() override;

    template <typename T> T* find(const QString& name = {}) const {
        return shown.window->findChild<T*>(name);
    }
    // Waits until a widget of type T (and name) is shown.
    template <typename T> T* waitFor(const QString& name = {}) const;

    QStringList opened; // URLs handed to the browser
};

#include "tests/support/TestSupport.h"

template <typename T> T* SettingsTest::waitFor(const QString& name) const {
    T* found = nullptr;
    testsupport::waitUntil([&] {
        found = nullptr;
        // A closed one may linger until it is deleted.
        for (T* w : shown.window->findChildren<T*>(name))
            if (w->isVisible())
                found = w;
        return found != nullptr;
    });
    return found;
}
