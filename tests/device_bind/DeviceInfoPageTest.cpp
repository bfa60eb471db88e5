/*
 * Drives the device detail page through the home page's device hook, on the signed-in grid that
 * DevicePagesTest sets up, and checks what the page shows and what it sends. Each case opens a
 * page with open(), which waits for the page to top the device navigator and finish loading. The
 * case then reads the page's widgets and the requests recorded under the update, detail and unbind
 * paths. Cases that open a second page first pop the previous one and wait until the navigator
 * holds only its grid route, because waitTop returns whatever page is on top.
 */
#include "device/detail/DeviceInfoPage.h"

#include "device/bind/BindArt.h"
#include "l10n/S.h"
#include "tests/device_bind/DevicePagesTest.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/inputs/UIInput.h"
#include "uikit/inputs/UISingletInput.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/theme/UIColor.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace pagestest;

namespace {

// Paths matched against the recorded requests: the update path carries a rename, and the detail
// path carries the page's reload after it.
const QString kUpdatePath = QStringLiteral("/sdwan/m-kvm/update");
const QString kDetailPath = QStringLiteral("/sdwan/m-kvm/getById");

} // namespace

class DeviceInfoPageTest : public DevicePagesTest {
protected:
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. A failure is recorded, the pointer is still returned (possibly null), and
    // each caller asserts on it itself.
    DeviceInfoPage* open(const QString& id) {
        HomePageHooks::current().deviceInfoHook(home, id);
        auto* page = waitTop<DeviceInfoPage>(shown.deviceNav);
        EXPECT_NE(page, nullptr);
        if (page) {
            // isLoaded also becomes true for an id the cloud does not know;
            // AFailedFetchNeverShowsAnotherDevice opens such a page and finds no record.
            EXPECT_TRUE(testsupport::waitUntil([page] { return page->isLoaded(); }));
        }
        return page;
    }
};

TEST_F(DeviceInfoPageTest, ShowsTheDeviceAndItsState) {
    struct Case {
        QString id;
        bool online;
        QString mac;
    };
    // One online and one offline device; each MAC is the text the page must show, with colons and
    // upper-case hex.
    for (const Case& c :
         {Case{"20001", true, "02:00:A1:00:00:01"}, Case{"20003", false, "02:00:A1:00:00:03"}}) {
        SCOPED_TRACE(c.id.toStdString());
        DeviceInfoPage* page = open(c.id);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->record());
        EXPECT_EQ(page->statusLabel()->text(),
                  c.online ? S::current().device_online() : S::current().device_offline());
        EXPECT_EQ(page->statusDot()->property("dotColor").value<QColor>(),
                  c.online ? UIColor::primary() : UIColor::hint());
        // The Device ID row shows the record's ddns value, not its id. The next check makes sure a
        // value was present, since an absent ddns and an empty label would also compare equal.
        EXPECT_EQ(page->deviceIdLabel()->text(), page->record()->ddns.value_or(QString()));
        EXPECT_FALSE(page->deviceIdLabel()->text().isEmpty());
        EXPECT_EQ(page->macLabel()->text(), c.mac);
        EXPECT_EQ(page->nameInput()->editor()->controller()->text(), page->record()->deviceName);
        // The name field stays read-only until the edit icon is used.
        EXPECT_FALSE(page->nameInput()->input()->inputEnabled());
        EXPECT_EQ(page->nameInput()->editor()->geometry().right(),
                  page->nameInput()->input()->rect().right());
        // Returning to the grid before the next case matters: otherwise waitTop would find this
        // page still on top.
        shown.deviceNav->pop();
        ASSERT_TRUE(
            testsupport::waitUntil([this] { return shown.deviceNav->routes().size() == 1; }));
    }
}

TEST_F(DeviceInfoPageTest, RowLabelsStartWhereTheNameRowsPictureStarts) {
    DeviceInfoPage* page = open("20001");
    ASSERT_NE(page, nullptr);
    // The picture sits one row padding inside the name row, and the other rows' labels must line
    // up with the picture, not with the name row's own edge.
    const int nameLeft = leftInWindow(page->picture());
    EXPECT_EQ(nameLeft - leftInWindow(page->nameInput()), UISingletInput::rowPadding);
    const auto labels = rowLabels(page);
    ASSERT_EQ(labels.size(), 4); // Status, Device ID, MAC, Unbind
    for (const auto& [text, left] : labels)
        EXPECT_EQ(left, nameLeft) << text.toStdString();
}

TEST_F(DeviceInfoPageTest, TheEditIconIsANamedButtonThatTheKeyboardReachesAndPresses) {
    DeviceInfoPage* page = open("20001");
    ASSERT_NE(page, nullptr);
    // reads() reports the role as the number of QAccessible::Button, a space, then the name. It
    // loads Chinese first and English second, so the expected list has that order, and English
    // stays loaded afterwards.
    const QString button = QString::number(QAccessible::Button) + QLatin1Char(' ');
    EXPECT_EQ(reads(page->editButton()), (QStringList{button + "修改", button + "Modify"}));
    // tabTo presses Tab at most 30 times and reports whether the button ended up focused.
    ASSERT_TRUE(tabTo(page->editButton()));
    QTest::keyClick(page->editButton(), Qt::Key_Return);
    EXPECT_TRUE(page->isEditing());
    UIEditLine* editor = page->nameInput()->editor();
    // The editor takes the focus only after the press has been handled, so the test waits for it.
    EXPECT_TRUE(testsupport::waitUntil([editor] { return editor->hasFocus(); }));
    // From the name, Tab goes on to its edit icon.
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_TRUE(page->editButton()->hasFocus());
}

TEST_F(DeviceInfoPageTest, ANameIsSentWhenTheFieldLosesTheFocus) {
    DeviceInfoPage* page = open("20001");
    ASSERT_NE(page, nullptr);
    click(page->editButton());
    EXPECT_TRUE(page->isEditing());
    EXPECT_TRUE(page->nameInput()->input()->inputEnabled());
    UIEditLine* editor = page->nameInput()->editor();
    ASSERT_TRUE(testsupport::waitUntil([editor] { return editor->hasFocus(); }));
    editor->controller()->setText("Renamed KVM");
    // The program's own overlay and toasts, not the recording ones.
    UIToast::installUserNotice();
    struct Recording {
        cloudtest::RecordingNotice* n;
        ~Recording() { UserNotice::install(n); }
    } restore{&notice};
    // The log is taken just before the rename is triggered. The wait below expects exactly one
    // detail request in it, and expects that request to have finished.
    const ClientRequestLog log;
    // Moving the focus to the unbind button is what makes the name field lose the focus and send
    // the rename.
    ASSERT_TRUE(focus(page->unbindButton()));
    ASSERT_TRUE(testsupport::waitUntil([this] { return requests(kUpdatePath).size() == 1; }));
    EXPECT_EQ(sentField(lastRequest(kUpdatePath), "deviceName"), "Renamed KVM");
    EXPECT_EQ(sentField(lastRequest(kUpdatePath), "id"), "20001");
    // The details are read again, under the loading overlay; once that has
    // ended, the success toast is still there for its time.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return log.sent(kDetailPath) == 1 && log.idle(kDetailPath) && !UIToast::isLoadingShown();
    }));
    // Lets pending events run before the toast text is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(toastText(), S::current().device_modifyDeviceNameSuccess());
    EXPECT_EQ(page->rememberedName(), "Renamed KVM");
    // The editing flag stays, but the field takes no key until the edit
    // icon opens it again.
    EXPECT_TRUE(page->isEditing());
    EXPECT_FALSE(page->nameInput()->input()->inputEnabled());
    // A mouse focus request is refused while input is disabled.
    editor->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(editor->hasFocus());
    // Returns the result of the wait so that each step below can ASSERT on it.
    const auto edit = [&] {
        click(page->editButton());
        return testsupport::waitUntil([editor] { return editor->hasFocus(); });
    };

    // Leaving the field again without a change sends nothing (checked below:
    // the requests that follow are the empty name's only).
    ASSERT_TRUE(edit());
    ASSERT_TRUE(focus(page->unbindButton()));

    // An empty name is sent too; the cloud refuses it, so it is sent again.
    ASSERT_TRUE(edit());
    editor->controller()->setText("");
    ASSERT_TRUE(focus(page->unbindButton()));
    ASSERT_TRUE(testsupport::waitUntil([this] { return requests(kUpdatePath).size() >= 2; }));
    // The refused empty name leaves the remembered name unchanged.
    EXPECT_EQ(page->rememberedName(), "Renamed KVM");
    // Because the remembered name is still the old one, the unchanged empty field counts as a
    // change and is sent a second time.
    ASSERT_TRUE(edit());
    ASSERT_TRUE(focus(page->unbindButton()));
    ASSERT_TRUE(testsupport::waitUntil([this] { return requests(kUpdatePath).size() >= 3; }));
    QStringList names;
    for (const QJsonValue& r : requests(kUpdatePath))
        names << sentField(r.toObject(), "deviceName");
    // This exact list also shows that leaving the field unchanged after the successful rename sent
    // nothing.
    EXPECT_EQ(names, QStringList({"Renamed KVM", "", ""}));
}

TEST_F(DeviceInfoPageTest, UnbindAsksThenReturnsToTheGrid) {
    DeviceInfoPage* page = open("20002");
    ASSERT_NE(page, nullptr);
    click(page->unbindButton());
    ASSERT_NE(dialogButton("UIAlertCancel"), nullptr);
    click(dialogButton("UIAlertCancel"));

    click(page->unbindButton());
    ASSERT_NE(dialogButton("UIAlertConfirm"), nullptr);
    click(dialogButton("UIAlertConfirm"));
    ASSERT_TRUE(testsupport::waitUntil([this] { return shown.deviceNav->routes().size() == 1; }));
    // The cancelled dialog sent nothing: the one unbind is the confirmed one.
    EXPECT_EQ(requests("/sdwan/m-kvm/unbind").size(), 1);
    const QJsonObject sent = lastRequest("/sdwan/m-kvm/unbind");
    EXPECT_EQ(sentField(sent, "id"), "20002");
    // The MAC goes out as twelve lower-case hex digits with no separators.
    EXPECT_EQ(sentField(sent, "mac"), "0200a1000002");
    // Back on the grid, the list is fetched again without the device.
    ASSERT_TRUE(testsupport::waitUntil([] { return !listHas("20002") && listHas("20001"); }));
}

// A known device is opened first so that a later page could carry its data over. For the unknown
// id there must be no record, an empty MAC and the default picture, and the edit and unbind
// controls must do nothing.
TEST_F(DeviceInfoPageTest, AFailedFetchNeverShowsAnotherDevice) {
    DeviceInfoPage* first = open("20001");
    ASSERT_NE(first, nullptr);
    shown.deviceNav->pop();
    ASSERT_TRUE(testsupport::waitUntil([this] { return shown.deviceNav->routes().size() == 1; }));
    DeviceInfoPage* page = open("99999");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->record());
    EXPECT_EQ(page->macLabel()->text(), "");
    EXPECT_EQ(page->picture()->asset(), BindPicture::defaultModel);
    click(page->editButton());
    EXPECT_FALSE(page->isEditing());
    click(page->unbindButton());
    // The root navigator still holds only its base route, so no confirmation dialog was pushed.
    EXPECT_EQ(shown.root->routes().size(), 1); // no confirmation
}
