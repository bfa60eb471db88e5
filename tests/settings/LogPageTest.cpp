// The log page: filter, delete and reload, export, and the environment switch.
#include "settings/LogPage.h"

#include "app/ShellHooks.h"
#include "app/SplashPage.h"
#include "core/config/ChannelType.h"
#include "core/log/LogData.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/StorageTool.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "tests/settings/SettingsTestEnv.h"
#include "tests/support/TestSupport.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/overlay/UIMessageContainer.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UIText.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>

using testsupport::waitUntil;

namespace {
// Each test starts with the memory log holding four lines, one per log type, added in the order
// other, local, crash, remote; TearDown closes the log page before clearing and disabling the
// memory log, so no open page outlives the log it shows.
class LogPageTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        LogData::setMemoryLogEnabled(true);
        LogData::clearMemoryLog();
        LogData::addLog(QStringLiteral("an other line"), LogType::other);
        LogData::addLog(QStringLiteral("a local line"), LogType::local);
        LogData::addLog(QStringLiteral("a crash line"), LogType::crash);
        LogData::addLog(QStringLiteral("a remote line"), LogType::remote);
    }
    void TearDown() override {
        LogPage::close();
        LogData::clearMemoryLog();
        LogData::setMemoryLogEnabled(false);
        SettingsTest::TearDown();
    }
    // Returns null when no LogPage appears, so each test must check the result before using it.
    LogListPage* open() {
        ShellHooks::current().openLogPage();
        if (!waitFor<LogPage>())
            return nullptr;
        return LogPage::current()->listPage();
    }
    static QStringList shownTexts(LogListPage* page) {
        QStringList out;
        for (UIText* t : page->visibleItems())
            out << t->text();
        return out;
    }
    // The texts are joined with '|' and searched as one string, so a match is a substring of a
    // shown item rather than a whole item.
    static bool shows(LogListPage* page, const QString& text) {
        return shownTexts(page).join('|').contains(text);
    }
};
} // namespace

TEST_F(LogPageTest, FilterDeleteAndReload) {
    LogListPage* page = open();
    ASSERT_NE(page, nullptr);
    // The page is the loading layer of the container around the interface.
    auto* container = qobject_cast<UIMessageContainer*>(shown.host->content());
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->loadingLayer(), LogPage::current());
    // "all" leaves out "other".
    EXPECT_EQ(page->visibleItems().size(), 3);
    EXPECT_FALSE(shows(page, "an other line"));
    for (UIText* t : page->visibleItems())
        if (t->text().contains("a crash line")) {
            EXPECT_EQ(t->effectiveColor(), QColor(0xE0, 0x4C, 0x7E));
        }
    // The remote line was logged last yet comes first, so the newest line is listed at the top,
    // after a prefix that ends in a space.
    EXPECT_TRUE(page->visibleItems().first()->text().endsWith(" a remote line\n"));

    pagestest::click(page->findChild<QWidget*>(LogListPage::kFilterButtonName));
    auto* other = waitFor<UIPopupMenuItem>(LogListPage::kFilterItemPrefix + "other");
    ASSERT_NE(other, nullptr);
    // The menu stays inside the log page.
    EXPECT_TRUE(LogPage::current()->isAncestorOf(other));
    pagestest::click(other);
    // The wait ends once the filter is "other"; after that, only the one "other" line of the four
    // remains.
    ASSERT_TRUE(waitUntil([&] { return page->filter() == LogType::other; }));
    EXPECT_EQ(shownTexts(page).size(), 1);
    EXPECT_TRUE(shows(page, "an other line"));

    // Delete empties both the shown list and the memory log itself.
    pagestest::click(page->findChild<QWidget*>(LogListPage::kDeleteName));
    EXPECT_TRUE(page->visibleItems().isEmpty());
    EXPECT_TRUE(LogData::memoryLog().isEmpty());
    LogData::addLog(QStringLiteral("logged afterwards"), LogType::other);
    // The list is not updated by new log lines; only the refresh button reloads it.
    EXPECT_TRUE(page->visibleItems().isEmpty()); // a snapshot
    pagestest::click(page->findChild<QWidget*>(LogListPage::kRefreshName));
    EXPECT_TRUE(shows(page, "logged afterwards"));
}

TEST_F(LogPageTest, ExportWritesTheLogAndTellsTheUser) {
    LogListPage* page = open();
    ASSERT_NE(page, nullptr);
    pagestest::click(page->findChild<QWidget*>(QStringLiteral("LogExportButton")));
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = shown.window->findChild<QFileDialog*>();
        return dialog && dialog->isVisible();
    }));
    // Any earlier file at the target is removed, so the bytes read afterwards can only come from
    // this export.
    const QString target = testsupport::scratchRoot() + QStringLiteral("/tessaro_app_log.txt");
    QFile::remove(target);
    dialog->selectFile(target);
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(waitUntil([&] { return !notice.successes.isEmpty(); }));
    EXPECT_EQ(notice.successes, QStringList{S::current().account_exportLogSuccess()});
    const QByteArray saved = testsupport::readFile(target);
    EXPECT_TRUE(saved.contains("a crash line"));
    // In the file, the last logged line follows a newline with no prefix, unlike the page's " a
    // remote line" entry.
    EXPECT_TRUE(saved.endsWith("\na remote line\n"));
}

TEST_F(LogPageTest, ChoosingAnEnvironmentStoresItSignsOutAndRestarts) {
    // A stored channel index of 4 is what makes the page show "CNRelease" below; signing in first
    // lets the test check the sign-out at the end.
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(4));
    ASSERT_FALSE(signIn().isEmpty());
    LogListPage* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->environmentText(), QStringLiteral("CNRelease"));

    pagestest::click(page->findChild<QWidget*>(LogListPage::kEnvironmentRowName));
    UIRowItem* release = nullptr;
    // The wait is for the visible row whose selectIndex is 2, the option that stores
    // ChannelType::release.
    ASSERT_TRUE(waitUntil([&] {
        for (UIRowItem* row : LogPage::current()->findChildren<UIRowItem*>())
            if (row->property("selectIndex").toInt() == 2 && row->isVisible())
                release = row;
        return release != nullptr;
    }));
    pagestest::click(release);
    // The whole stack is replaced by the splash page, which starts over.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& routes = shown.root->routes();
            return !routes.isEmpty() && qobject_cast<SplashPage*>(routes.first()->page());
        },
        10000));
    // After the restart, the new channel is stored, the log page is gone with no loading layer
    // left, and the cloud token is cleared.
    EXPECT_EQ(currentChannelType(), ChannelType::release);
    EXPECT_EQ(LogPage::current(), nullptr);
    EXPECT_EQ(qobject_cast<UIMessageContainer*>(shown.host->content())->loadingLayerCount(), 0);
    EXPECT_FALSE(AppGlobalData::cloudToken().has_value());
}
