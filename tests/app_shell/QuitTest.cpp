// The window's close request through the kit's alert dialog: one dialog for
// two quick requests, Cancel keeps everything, Quit signs out locally and
// ends with code 0.
#include "app/AppTabPage.h"
#include "app/AppWindow.h"
#include "app/CustomWindowCaption.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "uikit/dialogs/UIDialog.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QEnterEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace shelltest;

namespace {

QList<UIAlertPanel*> dialogs(QWidget* window) {
    QList<UIAlertPanel*> out;
    for (auto* p : window->findChildren<UIAlertPanel*>())
        if (p->isVisible())
            out << p;
    return out;
}

class QuitTest : public ShellTest {};

} // namespace

TEST_F(QuitTest, TwoQuickRequestsOneDialogCancelKeepsQuitSignsOutAndExits) {
    storeSignIn();
    ASSERT_TRUE(SpUtil::getInstance().putString(StorageTool::kUserInfo, R"({"id":"7"})"));
    ASSERT_TRUE(StorageTool::saveDeviceToken(QStringLiteral("device-token-1")));
    startApp();
    AppTabPage* tab = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (tab = visible<AppTabPage>(window())); }));
    auto* caption = tab->findChild<CustomWindowCaption*>();
    ASSERT_TRUE(caption);

    // The caption's close button, then the same request once more at once.
    click(caption->findChild<QWidget*>(CustomWindowCaption::kCloseName));
    window()->close();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs(window()).size(), 1);
    EXPECT_TRUE(app->isQuitDialogShowing());
    UIAlertPanel* panel = dialogs(window()).first();
    EXPECT_EQ(shownText(panel->findChild<UIText*>(QStringLiteral("UIAlertTitle"))), "Quit");
    EXPECT_EQ(shownText(panel->findChild<UIText*>(QStringLiteral("UIAlertMessage"))),
              "Are you sure you want to quit the application?");
    EXPECT_EQ(shownText(panel->findChild<UIButton*>(QStringLiteral("UIAlertCancel"))), "Cancel");
    EXPECT_EQ(shownText(panel->findChild<UIButton*>(QStringLiteral("UIAlertConfirm"))), "Quit");

    // A click on the barrier does not close it.
    clickAt(window(), QPoint(20, 580));
    EXPECT_EQ(dialogs(window()).size(), 1);

    ASSERT_TRUE(hasEntered(panel));
    click(panel->findChild<UIButton*>(QStringLiteral("UIAlertCancel")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return dialogs(window()).isEmpty(); }));
    EXPECT_FALSE(app->isQuitDialogShowing());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_TRUE(AppGlobalData::cloudToken());
    EXPECT_EQ(visible<AppTabPage>(window()), tab);

    window()->close();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs(window()).size(), 1);
    ASSERT_TRUE(hasEntered(dialogs(window()).first()));
    click(dialogs(window()).first()->findChild<UIButton*>(QStringLiteral("UIAlertConfirm")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !exitCodes.isEmpty(); }));
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(QFileInfo::exists(StorageTool::dataFilePath(StorageTool::kCloudToken)));
    EXPECT_TRUE(QFileInfo::exists(StorageTool::dataFilePath(StorageTool::kCloudPwd)));
    EXPECT_TRUE(QFileInfo::exists(StorageTool::dataFilePath(StorageTool::kCloudUsername)));
    EXPECT_FALSE(SpUtil::getInstance().getString(StorageTool::kUserInfo));
    EXPECT_FALSE(SpUtil::getInstance().getString(StorageTool::kDeviceToken));
    // Quit is a local sign-out: the cloud is not told.
    EXPECT_EQ(countOf(QStringLiteral("/cloud-api/cloud/user/logout")), 0);
}

// Close clicked, Quit cancelled from the dialog (by its Cancel, here from the
// keyboard, so no pointer move tells the caption anything): Close is drawn
// plain again, not in its red, until the pointer comes over it anew.
TEST_F(QuitTest, CloseIsPlainAgainOnceQuitIsCancelled) {
    storeSignIn();
    startApp();
    AppTabPage* tab = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (tab = visible<AppTabPage>(window())); }));
    auto* close = tab->findChild<QWidget*>(CustomWindowCaption::kCloseName);
    ASSERT_TRUE(close);
    const QPoint at = close->mapTo(window(), close->rect().center());
    const auto red = [&] {
        const QImage shot = window()->grab().toImage();
        return shot.pixelColor(close->mapTo(window(), QPoint(3, 3))) == QColor(0xE8, 0x11, 0x23);
    };
    // The pointer comes into the window, onto Close (offscreen, nothing
    // tells the window it came in).
    QEnterEvent in(at, at, window()->mapToGlobal(at));
    QCoreApplication::sendEvent(window()->windowHandle(), &in);
    QTest::mouseMove(window()->windowHandle(), at);
    ASSERT_TRUE(testsupport::waitUntil([&] { return close->underMouse(); }));
    EXPECT_TRUE(red()) << "under the pointer, Close is red";
    click(close);
    ASSERT_EQ(dialogs(window()).size(), 1);
    UIAlertPanel* panel = dialogs(window()).first();
    ASSERT_TRUE(hasEntered(panel));
    panel->findChild<UIButton*>(QStringLiteral("UIAlertCancel"))->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return dialogs(window()).isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(red());
    // The pointer moving over it again brings the red back.
    QTest::mouseMove(window()->windowHandle(), at + QPoint(1, 0));
    EXPECT_TRUE(testsupport::waitUntil(red));
}

TEST_F(QuitTest, TapOutsideAFocusedFieldTakesItsFocus) {
    startApp();
    ASSERT_TRUE(testsupport::waitUntil([&] { return routes().size() == 2; }));
    // A page of our own with a field and some empty space.
    QLineEdit* field = nullptr;
    UIRouter::pushTo([&field]() -> QWidget* {
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(0, 40, 0, 0);
        field = new QLineEdit;
        l->addWidget(field);
        l->addStretch(1);
        return page;
    });
    ASSERT_TRUE(field);
    QCoreApplication::processEvents();
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    click(field);
    EXPECT_TRUE(field->hasFocus());
    clickAt(window(), QPoint(200, 500));
    EXPECT_FALSE(field->hasFocus());
}
