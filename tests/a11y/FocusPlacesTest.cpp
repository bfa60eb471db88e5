// Where the keyboard focus goes after an action, read on the real widgets:
// never onto something hidden or gone, never into a field the user did not
// ask for, and shown with its ring however it came.
#include "account/mine/MineCommon.h"
#include "account/mine/TwoFaPage.h"
#include "app/DeskTabPage.h"
#include "device/DeviceCard.h"
#include "device/HomePage.h"
#include "device/detail/DeviceInfoPage.h"
#include "device/discovery/AutoBindDevicePage.h"
#include "device/discovery/FindDeviceDialog.h"
#include "l10n/S.h"
#include "settings/LanguageDialog.h"
#include "state/AppSettingProvider.h"
#include "tests/a11y/A11yShellTest.h"
#include "tests/app_shell/ShellTestEnv.h"
#include "tests/support/TestSupport.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/inputs/UISingletInput.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UISwitch.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>

using namespace shelltest;
using testsupport::waitUntil;

// Named: the test sources compile together.
namespace focusplaces {

using a11ytest::focused;
using a11ytest::within;

const QString kRenamePath = QStringLiteral("/sdwan/m-kvm/update");
const QString kRemoveTrusted = QStringLiteral("/cloud-api/cloud/trusted/removeDevices");

std::string describe(const QWidget* w) {
    if (!w)
        return "nothing";
    return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
}

// Pixels of the ring's colour along the widget's own edge, as it is drawn.
int ringPixels(QWidget* w) {
    const QImage img = w->grab().toImage();
    const QColor ring = UIColor::primary();
    int n = 0;
    for (int x = 0; x < img.width(); ++x)
        for (int y : {1, img.height() - 2})
            n += img.pixelColor(x, y) == ring;
    for (int y = 0; y < img.height(); ++y)
        for (int x : {1, img.width() - 2})
            n += img.pixelColor(x, y) == ring;
    return n;
}

class FocusPlacesTest : public a11ytest::A11yShellTest {
protected:
    // Every widget that gets the focus from now on.
    void watchFocus() {
        QObject::connect(qApp, &QApplication::focusChanged, &watcher_,
                         [this](QWidget*, QWidget* now) { seen_ << QPointer<QWidget>(now); });
    }
    QList<QPointer<QWidget>> seen_;
    QObject watcher_;
};

TEST_F(FocusPlacesTest, EnterAfterARenameLeavesNoLiveFieldBehind) {
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    DeviceCard* office = card(grid, "Office KVM");
    ASSERT_TRUE(office);
    UIRouter::pushTo(
        [id = office->device().id.value_or(QString())] { return new DeviceInfoPage(id); },
        {.context = grid});
    DeviceInfoPage* info = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (info = visible<DeviceInfoPage>(window())); }));
    ASSERT_TRUE(waitUntil([&] { return info->isLoaded() && !UIToast::isLoadingShown(); }, 15000));

    // Edit, a new name, Enter: one rename, and the keyboard on the edit
    // control once the details are read again.
    ASSERT_NO_FATAL_FAILURE(renameByKeyboard(info));
    UIEditLine* field = info->nameInput()->editor();
    ASSERT_TRUE(settled(QStringLiteral("/sdwan/m-kvm/getById")));
    EXPECT_EQ(countOf(kRenamePath), 1);
    EXPECT_EQ(focused(), info->editButton()) << describe(focused());
    EXPECT_TRUE(info->isEditing()) << "the editing flag stays";

    // A stray letter and Tab change nothing and send nothing.
    type(QStringLiteral("X"));
    key(Qt::Key_Tab);
    QTest::qWait(0);
    EXPECT_EQ(field->text(), QStringLiteral("Office KVM 2"));
    EXPECT_EQ(info->rememberedName(), QStringLiteral("Office KVM 2"));
    EXPECT_EQ(countOf(kRenamePath), 1);

    // Nor back from the edit control: the field is no stop until asked for.
    info->editButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(focused(), field) << "a live field behind the rename";
    type(QStringLiteral("X"));
    key(Qt::Key_Tab);
    QTest::qWait(0);
    EXPECT_EQ(field->text(), QStringLiteral("Office KVM 2"));
    EXPECT_EQ(countOf(kRenamePath), 1);

    // Asked for, the field is live again: Enter on the edit control.
    info->editButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    EXPECT_FALSE(field->hasSelectedText()) << "a key would replace the whole name";
}

TEST_F(FocusPlacesTest, AnUnbindLeavesTheKeyboardOnTheCardNowInItsPlace) {
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    DeviceCard* office = card(grid, "Office KVM");
    ASSERT_TRUE(office);
    const int place = int(grid->cards().indexOf(office));
    DeviceInfoPage* info = openDeviceInfoByKeyboard(office);
    ASSERT_TRUE(info);
    ASSERT_NO_FATAL_FAILURE(unbindByKeyboard(info, grid, 3));
    EXPECT_EQ(countOf(QStringLiteral("/sdwan/m-kvm/unbind")), 1);
    // The card that held the focus is gone with the refresh; the one in its
    // place has it.
    ASSERT_TRUE(waitUntil([] { return focused() != nullptr; })) << "the keyboard is nowhere";
    EXPECT_TRUE(within(focused(), grid->cards().at(qMin(place, 1)))) << describe(focused());
    key(Qt::Key_Tab);
    EXPECT_TRUE(within(focused(), grid)) << describe(focused());
}

TEST_F(FocusPlacesTest, ClosingTheNoDeviceCardKeepsTheKeyboardOnFindDevice) {
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    UIRouter::pushTo([] { return new AutoBindDevicePage({.noDeviceMs = 300}); }, {.context = grid});
    AutoBindDevicePage* find = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (find = visible<AutoBindDevicePage>(window())); }));
    FindDeviceDialog* notice = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (notice = FindDeviceDialog::current()); }, 15000))
        << "a device was found on this network";
    ASSERT_TRUE(waitUntil([&] { return animationsDone(window()); }));
    UIButton* close = notice->closeButton();
    close->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return close->hasFocus(); }));
    watchFocus();

    // Enter on its close: the card goes, the keyboard stays on the page.
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return FindDeviceDialog::current() == nullptr; }));
    EXPECT_TRUE(within(focused(), find)) << describe(focused());
    for (const QPointer<QWidget>& w : seen_)
        EXPECT_TRUE(!w || within(w, find)) << describe(w);
}

TEST_F(FocusPlacesTest, TheRevealedDeleteTakesTheFocusAndTheRemovalKeepsItInTheDialog) {
    TwoFaPage* page = nullptr;
    ASSERT_NO_FATAL_FAILURE(openTrustedDevices(page));
    QWidget* dialog = UIRoute::of(page)->page();
    ASSERT_TRUE(waitUntil([&] { return animationsDone(window()); }));

    TrushDeviceCell* work = page->cells().at(0);
    UIButton* remove = work->deleteButton()->button();
    remove->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return remove->hasFocus(); }));
    watchFocus();

    // Enter on the red button: the pane slides out and Delete has the keyboard.
    key(Qt::Key_Return);
    ASSERT_TRUE(work->paneOpen());
    UIButton* del = work->deleteAction();
    ASSERT_TRUE(waitUntil([&] { return animationsDone(window()); }));
    EXPECT_EQ(focused(), del) << describe(focused());
    EXPECT_TRUE(del->isVisible());
    // Shown inside the dialog, the red button out of its view and no stop.
    const QRect shownDelete(del->mapTo(dialog, QPoint(0, 0)), del->size());
    EXPECT_TRUE(dialog->rect().contains(shownDelete));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(focused(), remove) << "a stop out of view";
    del->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return del->hasFocus(); }));

    // Delete: the row goes; the keyboard is on the row now in its place.
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return countOf(kRemoveTrusted) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return page->cells().size() == 1; }, 10000));
    ASSERT_TRUE(settled(kRemoveTrusted));
    ASSERT_TRUE(waitUntil([&] { return animationsDone(window()); }));
    TrushDeviceCell* home = page->cells().at(0);
    EXPECT_EQ(focused(), home->deleteButton()->button()) << describe(focused());

    // The last one: the keyboard stays in the dialog, on its switch.
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return home->deleteAction()->hasFocus(); }));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return countOf(kRemoveTrusted) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return page->cells().isEmpty(); }, 10000));
    ASSERT_TRUE(settled(kRemoveTrusted));
    EXPECT_EQ(focused(), page->enableSwitch()) << describe(focused());

    // At no time did the focus rest outside the dialog or on a hidden stop
    // (the loading overlay stands over it while the request is out).
    for (const QPointer<QWidget>& w : seen_) {
        if (!w || w == UIToast::loadingOverlay() || w->inherits("LoadingOverlay"))
            continue;
        EXPECT_TRUE(within(w, dialog)) << describe(w);
    }
}

TEST_F(FocusPlacesTest, TheLanguageMenuGivesTheFocusBackToLanguage) {
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "a language chosen" : "Escape in the list");
        LanguageDialog* dialog = nullptr;
        ASSERT_NO_FATAL_FAILURE(openLanguageDialog(dialog));
        auto* selector = dialog->findChild<QWidget*>(LanguageDialog::kSelectorName);
        ASSERT_TRUE(selector);
        ASSERT_TRUE(waitUntil([&] { return animationsDone(window()); }));
        selector->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return selector->hasFocus(); }));
        key(Qt::Key_Return);
        QPointer<QWidget> english;
        ASSERT_TRUE(waitUntil([&] {
            english = window()->findChild<QWidget*>(LanguageDialog::kMenuItemPrefix +
                                                    AppSettingProvider::kEn);
            return english && english->isVisible() && within(focused(), english->parentWidget());
        }));
        if (choose) {
            // The entries are Auto, 中文, English: the last one.
            key(Qt::Key_End);
            key(Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] {
                return AppSettingProvider::provider().language() == AppSettingProvider::kEn;
            }));
        } else {
            key(Qt::Key_Escape);
        }
        ASSERT_TRUE(waitUntil([&] { return !english && animationsDone(window()); }, 10000));
        ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
        EXPECT_EQ(focused(), selector) << describe(focused());
        app.reset();
    }
}

TEST_F(FocusPlacesTest, APageKeepsItsTabOrderAcrossALanguageSwitch) {
    for (const bool details : {false, true}) {
        SCOPED_TRACE(details ? "Device Info with its name field live" : "the device grid");
        DeskTabPage* desk = startSignedIn();
        HomePage* grid = gridWithCards(desk);
        ASSERT_TRUE(grid);
        QWidget* page = grid;
        QStringList first{"HomeReloadList", "HomeAddDevice"};
        if (details) {
            UIRouter::pushTo(
                [id = card(grid, "Office KVM")->device().id.value_or(QString())] {
                    return new DeviceInfoPage(id);
                },
                {.context = grid});
            DeviceInfoPage* info = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (info = visible<DeviceInfoPage>(window())); }));
            ASSERT_TRUE(
                waitUntil([&] { return info->isLoaded() && !UIToast::isLoadingShown(); }, 15000));
            info->startEditing();
            ASSERT_TRUE(waitUntil([&] { return animationsDone(window()); }));
            page = info;
            first = {"UIAppBarBack", "UIEditLine", "DeviceInfoEdit"};
        }
        // From the sidebar's Device item on, the stops as the screen shows them.
        const auto walk = [&] {
            QStringList names;
            desk->deviceItem()->button()->setFocus(Qt::TabFocusReason);
            EXPECT_TRUE(waitUntil([&] { return desk->deviceItem()->button()->hasFocus(); }));
            for (int i = 0; i < 5; ++i) {
                key(Qt::Key_Tab);
                QWidget* w = focused();
                QString name = w ? w->objectName() : QStringLiteral("nothing");
                if (w && name.isEmpty())
                    name = QString::fromLatin1(w->metaObject()->className());
                for (DeviceCard* c : grid->cards())
                    if (within(w, c))
                        name = QStringLiteral("card ") + c->device().deviceName.value_or(QString());
                names << name;
            }
            return names;
        };
        const QStringList before = walk();
        EXPECT_EQ(before.mid(0, first.size()), first);
        AppSettingProvider::provider().setLanguage(QStringLiteral("zh"));
        // The switch posts a second change as the translations load: the page
        // is built anew once more, and shown a turn later.
        QCoreApplication::sendPostedEvents();
        const QString marker = details ? "DeviceInfoEdit" : "HomeAddDevice";
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* w : page->findChildren<QWidget*>(marker))
                if (w->isVisible())
                    return grid->cards().size() == 3 && animationsDone(window());
            return false;
        }));
        EXPECT_EQ(walk(), before);
        AppSettingProvider::provider().setLanguage(QStringLiteral("en"));
        app.reset();
    }
}

TEST_F(FocusPlacesTest, TheFocusTheProgramGivesShowsItsRing) {
    DeskTabPage* desk = startSignedIn();
    HomePage* grid = gridWithCards(desk);
    ASSERT_TRUE(grid);
    // No Tab pressed yet: the first focus after sign-in shows as Tab's does.
    UIButton* reload = grid->reloadButton();
    ASSERT_TRUE(waitUntil([&] { return reload->hasFocus(); }));
    ASSERT_TRUE(waitUntil([&] { return animationsDone(window()); }));
    EXPECT_GT(ringPixels(reload), 20);
    // Moved on by the keyboard, the ring goes with it.
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), grid->addButton());
    EXPECT_EQ(ringPixels(reload), 0);
    EXPECT_GT(ringPixels(grid->addButton()), 20);
    // A click shows none.
    reload->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(reload->hasFocus());
    EXPECT_EQ(ringPixels(reload), 0);
}

} // namespace focusplaces
