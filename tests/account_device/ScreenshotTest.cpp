/*
 * Renders the sign-in page and the device home page in real windows, saves each as a PNG in a test
 * artifacts folder under the build directory, and checks their pixels. ScreenshotTest adds capture
 * to PagesTest: it waits until no animation in the shown window runs, grabs the window, saves it
 * and returns the image for colour counts. Cases assign their window to shown, so
 * PagesTest::TearDown closes it.
 */
#include "account/LoginPage.h"
#include "core/storage/StorageTool.h"
#include "device/HomePage.h"
#include "device/HoverWidget.h"
#include "l10n/S.h"
#include "tests/account_device/PagesTestEnv.h"
#include "tests/support/TestSupport.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIButton.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace pagestest;

namespace {

QString artifactPath(const QString& name) {
    const QString dir = QStringLiteral(TESSARO_BINARY_DIR "/test-artifacts");
    // mkpath creates the folder and any parents, and it also succeeds when they already exist.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

class ScreenshotTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // Real pixels of a real window: the point of these cases.
        std::cout << "platform: " << QGuiApplication::platformName().toStdString() << "\n";
    }
    // Saves the window and gives its pixels.
    QImage capture(const QString& name) {
        // Every animation of the window has ended; the paints it asked for are done.
        EXPECT_TRUE(testsupport::waitUntil([this] {
            // Looks for running animations anywhere under the window; if waitUntil gives up, the
            // expectation fails but the image is still grabbed and saved.
            for (const auto* a : shown.window->findChildren<QAbstractAnimation*>())
                if (a->state() == QAbstractAnimation::Running)
                    return false;
            return true;
        })) << name.toStdString();
        // One more pass runs the paints the last animation frame queued.
        QCoreApplication::processEvents();
        const QImage img = grabWindow(shown.window.get());
        EXPECT_TRUE(img.save(artifactPath(name))) << name.toStdString();
        return img;
    }
};

} // namespace

TEST_F(ScreenshotTest, SignInPage) {
    ASSERT_TRUE(StorageTool::saveCloudUsername(QStringLiteral("demo")));
    shown = showLoginPage(QSize(400, 600));
    const QImage img = capture(QStringLiteral("login_page.png"));
    // The grabbed image is in device pixels, so the expected size is scaled by the window's ratio:
    // 400 x 600 at ratio 2 gives 800 x 1200.
    ASSERT_EQ(img.size(), QSize(400, 600) * shown.window->devicePixelRatioF());
    // The primary button and the logo carry the brand colour.
    EXPECT_GT(countColour(img, UIColor::primary()), 4000);
}

TEST_F(ScreenshotTest, SignInPageWithTheKeyboardOnLogIn) {
    // Each language gets its own window and file, login_page_focus_en.png and
    // login_page_focus_zh.png.
    for (const char* language : {"en", "zh"}) {
        S::load(QString::fromLatin1(language));
        shown = showLoginPage(QSize(400, 600));
        auto* page = qobject_cast<LoginPage*>(shown.root->routes().first()->page());
        ASSERT_NE(page, nullptr);
        // Tabbed to from the password field, as a keyboard user gets there.
        ASSERT_TRUE(focus(page->passwordField()->textField()->editor()));
        // At most three Tab presses from the password editor, each sent to whatever widget holds
        // focus at that moment.
        for (int i = 0; i < 3 && !page->loginButton()->hasFocus(); ++i)
            pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(page->loginButton()->hasFocus());
        const QImage img = capture(QStringLiteral("login_page_focus_") +
                                   QString::fromLatin1(language) + QStringLiteral(".png"));
        // The ring's white inner line shows on the brand-filled button.
        UIButton* login = page->loginButton();
        EXPECT_TRUE(login->hasFocus());
        // Two pixels below the button's top edge at its middle, mapped into the window and scaled
        // to device pixels to index the image.
        const QPoint inner = login->mapTo(shown.window.get(), QPoint(login->width() / 2, 2)) *
                             shown.window->devicePixelRatioF();
        EXPECT_GT(img.pixelColor(inner).lightness(), 200)
            << img.pixelColor(inner).name().toStdString();
        // Closed here so the next language starts with a fresh page.
        shown.window.reset();
    }
    // English is loaded again so later cases do not run in the last language of the loop.
    S::load(QStringLiteral("en"));
}

TEST_F(ScreenshotTest, DeviceGrid) {
    ASSERT_FALSE(signIn().isEmpty());
    shown = showHomePage(QSize(1000, 640));
    HomePage* page = homePage(shown);
    ASSERT_NE(page, nullptr);
    // Cards arrive asynchronously; the case waits until three exist before it counts the visible
    // ones.
    ASSERT_TRUE(testsupport::waitUntil([page] { return page->cards().size() == 3; }));
    int visible = 0;
    for (DeviceCard* c : page->cards())
        visible += c->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 3);
    // Hover the first card: its Remote Control button shows.
    HoverWidget* hover = page->cards().first()->hoverPicture();
    ASSERT_NE(hover, nullptr);
    moveTo(hover);
    // The result is not checked: if the hover fade does not finish within 2000 ms, the image is
    // captured anyway.
    testsupport::waitUntil([hover] { return hover->hoverOpacity() >= 1.0; }, 2000);
    const QImage img = capture(QStringLiteral("device_grid.png"));
    EXPECT_GT(countColour(img, UIColor::primary()), 1500);
    // One badge per card.
    EXPECT_EQ(page->findChildren<DeviceStatusBadge*>().size(), 3);
}

TEST_F(ScreenshotTest, EmptyDeviceGrid) {
    ASSERT_FALSE(signIn().isEmpty());
    // Makes the simulator answer the device list path with code 0 and an empty info array, so the
    // page has no devices to show.
    control->fault({{"path", "/sdwan/m-kvm/list"}, {"code", 0}, {"info", QJsonArray()}});
    shown = showHomePage(QSize(800, 600));
    HomePage* page = homePage(shown);
    ASSERT_NE(page, nullptr);
    // isStarted is waited on first, so showsEmptyView is read only after the page has started.
    ASSERT_TRUE(testsupport::waitUntil([page] { return page->isStarted(); }));
    ASSERT_TRUE(page->showsEmptyView());
    const QImage img = capture(QStringLiteral("device_grid_empty.png"));
    EXPECT_GT(countColour(img, UIColor::primary()), 1500);
}

TEST_F(ScreenshotTest, DeviceCardMenu) {
    ASSERT_FALSE(signIn().isEmpty());
    shown = showHomePage(QSize(800, 600));
    HomePage* page = homePage(shown);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([page] { return page->cards().size() == 3; }));
    click(page->cards().first()->menuButton());
    // The menu's items are looked for in the page of the device navigator's top route, and there
    // must be exactly two.
    ASSERT_EQ(shown.deviceNav->topRoute()->page()->findChildren<UIPopupMenuItem*>().size(), 2);
    const QImage img = capture(QStringLiteral("device_card_menu.png"));
    EXPECT_GT(countColour(img, UIColor::primary()), 500);
}
