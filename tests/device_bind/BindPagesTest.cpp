/*
 * Exercises device binding from both ends: the pure rules (MAC display, serial and name checks,
 * tile size) and whole flows through the DevicePagesTest fixture, from the home grid through the
 * find, check and bind pages and back. The flows drive the cloud simulator's control to delay
 * replies, then read back what the bind and unbind requests carried. Language switches are sent to
 * every top-level window between steps to show that pages rebuild without losing state. The scan
 * is expected to run only while the find page is on top, and the no-device card to appear only
 * while nothing is found and the page is uncovered.
 */
#include "cloud/ui/KvmErrors.h"
#include "device/bind/BindPage.h"
#include "device/bind/BindTypes.h"
#include "device/bind/CheckDevicePage.h"
#include "device/bind/ManauallyAddDeviecDeskPage.h"
#include "device/discovery/FindDeviceDialog.h"
#include "device/discovery/ScanManager.h"
#include "l10n/S.h"
#include "tests/device_bind/DevicePagesTest.h"
#include "uikit/form/AppTextField.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/inputs/UIInput.h"
#include "uikit/inputs/UISingletInput.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/widgets/UIText.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPropertyAnimation>
#include <gtest/gtest.h>

using namespace pagestest;

namespace {

// The bind request's path, used both to read back what was sent and to aim the simulator's delay
// faults at it.
const QString kBindPath = QStringLiteral("/sdwan/m-kvm/bind");

// Looks the code up in the KvmErrors catalog and returns the first match's message. An unknown
// code yields an empty string, which would match an empty error label.
QString errorMessage(int code) {
    for (const ErrorInfo& e : KvmErrors::allErrors())
        if (e.code == code)
            return e.msg;
    return QString();
}

// Builds a scan result with a fixed model. An empty id and MAC give a tile that has no device id
// line.
LocalScanM scanned(const QString& id, const QString& name, const QString& mac) {
    LocalScanM m;
    m.deviceID = id;
    m.name = name;
    m.mac = mac;
    m.model = QStringLiteral("TQ4");
    return m;
}

// A record carrying name, MAC, serial and device id, for pushing a CheckDevicePage directly
// without a scan.
BindDeviceM scannedRecord() {
    BindDeviceM r;
    r.name = QStringLiteral("KVM-Desk");
    r.mac = QStringLiteral("AA:BB:CC:DD:EE:01");
    r.sn = QStringLiteral("SN0001");
    r.deviceId = QStringLiteral("20006");
    return r;
}

// What the program does on a language switch: every window hears of it.
void switchLanguage(const QString& name) {
    // Loads the strings, then sends each top-level window a LanguageChange event. sendEvent
    // delivers it synchronously, so checks right after see the rebuilt text.
    S::load(name);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &change);
    }
}

} // namespace

// The expectations pin the display rule: colons are dropped, digits are uppercased, a colon
// follows each complete pair, and at most twelve digits are kept. For example, 10 digits give five
// pairs each ending in a colon, 11 leave a lone last digit, and 14 are cut to 12. lowerCaseMac
// goes the other way.
TEST(BindMac, ShownInPairsAndSentPlain) {
    EXPECT_EQ(bindmac::display("0200a1000006"), "02:00:A1:00:00:06");
    EXPECT_EQ(bindmac::display("02:00:a1:00:00:06"), "02:00:A1:00:00:06");
    EXPECT_EQ(bindmac::display("0200a10000"), "02:00:A1:00:00:");
    EXPECT_EQ(bindmac::display("0200a100000"), "02:00:A1:00:00:0");
    EXPECT_EQ(bindmac::display("0200a1000006ff"), "02:00:A1:00:00:06");
    EXPECT_EQ(bindmac::display(""), "");
    BindDeviceM r;
    r.mac = "02:00:A1:00:00:06";
    EXPECT_EQ(r.lowerCaseMac(), "0200a1000006");
}

// A serial must be exactly 16 characters of lowercase letters and digits. One short, one uppercase
// letter or a hyphen is rejected.
TEST(ManualEntry, NameAndSerialRules) {
    EXPECT_FALSE(ManauallyAddDeviecDeskPage::nameError("Desk"));
    EXPECT_TRUE(ManauallyAddDeviecDeskPage::nameError(""));
    EXPECT_FALSE(ManauallyAddDeviecDeskPage::snError("tq4spare00000006"));
    EXPECT_TRUE(ManauallyAddDeviecDeskPage::snError("tq4spare0000006"));  // 15
    EXPECT_TRUE(ManauallyAddDeviecDeskPage::snError("TQ4spare00000006")); // upper case
    EXPECT_TRUE(ManauallyAddDeviecDeskPage::snError("tq4spare-0000006"));
    // Fifteen characters and a newline are sixteen, but no serial number.
    EXPECT_TRUE(ManauallyAddDeviecDeskPage::snError("tq4spare0000006\n"));
}

// For a width of 600 the tile width is 294, half of 588, and the height is 93 scaled by 588/556.
TEST(ScanTiles, SizeFollowsTheWidth) {
    const QSizeF s = ScanTileMetrics::forWidth(600);
    EXPECT_DOUBLE_EQ(s.width(), 294);
    EXPECT_NEAR(s.height(), 93.0 * 588 / 556, 1e-9);
}

TEST_F(DevicePagesTest, AScannedDeviceIsBoundFromTheFindPage) {
    click(home->addButton());
    auto* find = waitTop<AutoBindDevicePage>(shown.deviceNav);
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->showsRadar());
    // Nothing found: the card offers manual entry.
    ASSERT_TRUE(testsupport::waitUntil([] { return FindDeviceDialog::current() != nullptr; }));
    EXPECT_TRUE(FindDeviceDialog::current()->isVisible());
    // It follows a language switch.
    switchLanguage(QStringLiteral("zh"));
    EXPECT_EQ(FindDeviceDialog::current()->titleText()->text(),
              S::current().bind_noDeviceAvailable());
    // Proves the Chinese title really differs, so the check after switching back to English shows
    // a change.
    EXPECT_NE(S::current().bind_noDeviceAvailable(), "No device available?");
    switchLanguage(QStringLiteral("en"));
    EXPECT_EQ(FindDeviceDialog::current()->titleText()->text(), "No device available?");

    // An answer arrives: the card goes, the tile shows.
    emit MulticastDnsScan::instance().localResultChanged(
        {scanned("20006", "Desk", "0200a1000006"), scanned("", "Nameless", "")});
    // The first scan answer dismisses the card. Only the result with a device id gets a device id
    // line.
    EXPECT_EQ(FindDeviceDialog::current(), nullptr);
    ASSERT_EQ(find->tiles().size(), 2);
    EXPECT_FALSE(find->showsRadar());
    EXPECT_NE(find->tiles()[0]->deviceIdLine(), nullptr);
    EXPECT_EQ(find->tiles()[1]->deviceIdLine(), nullptr);

    // A language switch builds the page again with the same tiles, which
    // still bind.
    switchLanguage(QStringLiteral("zh"));
    ASSERT_EQ(find->tiles().size(), 2);
    EXPECT_FALSE(find->showsRadar());
    EXPECT_EQ(find->addManuallyAction()->findChild<UIText*>()->text(),
              S::current().bind_addManaually());
    switchLanguage(QStringLiteral("en"));

    UIButton* add = find->tiles()[0]->addButton();
    // Waits until the rebuilt tile's button is shown with a real width before clicking it.
    ASSERT_TRUE(testsupport::waitUntil([add] { return add->isVisible() && add->width() > 0; }));
    click(add);
    auto* check = waitTop<CheckDevicePage>(shown.deviceNav);
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(find->isCovered());
    // Pushing the check page covers the find page, and covering stops the scan.
    EXPECT_FALSE(ScanManager::instance().isScaning());
    ASSERT_TRUE(testsupport::waitUntil(
        [check] { return check->nameInput()->editor()->controller()->text() == "Desk"; }));
    EXPECT_EQ(check->deviceIdLabel()->text(), "20006");
    EXPECT_EQ(check->macLabel()->text(), "02:00:A1:00:00:06");
    // A scanned device shows device id and MAC but no serial row.
    EXPECT_EQ(check->snLabel(), nullptr);
    // The name field offers no clear button and keeps no empty room for one.
    ASSERT_TRUE(focus(check->nameInput()->editor()));
    EXPECT_EQ(check->nameInput()->clearButton(), nullptr);
    // Without a clear button the editor reaches the input's right edge, leaving no gap.
    EXPECT_EQ(check->nameInput()->editor()->geometry().right(),
              check->nameInput()->input()->rect().right());
    // The name stays through a language switch.
    switchLanguage(QStringLiteral("zh"));
    switchLanguage(QStringLiteral("en"));
    EXPECT_EQ(check->nameInput()->editor()->controller()->text(), "Desk");
    EXPECT_EQ(check->deviceIdLabel()->text(), "20006");
    ASSERT_TRUE(testsupport::waitUntil([check] { return check->addButton()->isVisible(); }));

    click(check->addButton());
    auto* bind = waitTop<BindPage>(shown.deviceNav);
    ASSERT_NE(bind, nullptr);
    ASSERT_TRUE(
        testsupport::waitUntil([bind] { return bind->result() == BindResultType::success; }));
    // The MAC goes out lowercase without colons, and the serial is sent empty for a scanned
    // device.
    const QJsonObject sent = lastRequest(kBindPath);
    EXPECT_EQ(sentField(sent, "mac"), "0200a1000006");
    EXPECT_EQ(sentField(sent, "deviceName"), "Desk");
    EXPECT_EQ(sentField(sent, "sn"), "");

    // Done: a fresh grid above the first, the scan and binding pages gone.
    click(bind->doneButton());
    // After Done the stack holds two routes with a HomePage on top that is a new instance, not the
    // first one.
    ASSERT_TRUE(testsupport::waitUntil([this] {
        return shown.deviceNav->routes().size() == 2 && top<HomePage>(shown.deviceNav) != nullptr;
    }));
    EXPECT_NE(top<HomePage>(shown.deviceNav), home);
    EXPECT_TRUE(listHas("20006"));
}

TEST_F(DevicePagesTest, ThePageStopsTheScanWhenItGoesWithoutAPop) {
    click(home->addButton());
    ASSERT_NE(waitTop<AutoBindDevicePage>(shown.deviceNav), nullptr);
    ASSERT_TRUE(ScanManager::instance().isScaning());
    // The pages are replaced as a sign-out does: no route event reaches it.
    shown.window.reset();
    EXPECT_FALSE(ScanManager::instance().isScaning());
}

TEST_F(DevicePagesTest, CheckPageRowLabelsStartWhereTheNameLabelStarts) {
    // Both bind types must align their row labels with the name label. The name label itself sits
    // rowPadding in from the input's left edge.
    for (const BindType type : {BindType::auto_, BindType::manually}) {
        SCOPED_TRACE(type == BindType::auto_ ? "auto" : "manually");
        BindDeviceM r = scannedRecord();
        UIRouter::pushTo([r, type] { return new CheckDevicePage(r, type); }, {.context = home});
        auto* check = waitTop<CheckDevicePage>(shown.deviceNav);
        ASSERT_NE(check, nullptr);
        ASSERT_TRUE(testsupport::waitUntil([check] { return check->addButton()->isVisible(); }));
        auto* name = check->nameInput()->findChild<UIText*>();
        ASSERT_NE(name, nullptr);
        const int nameLeft = leftInWindow(name);
        EXPECT_EQ(nameLeft - leftInWindow(check->nameInput()), UISingletInput::rowPadding);
        const auto labels = rowLabels(check);
        // Device ID and MAC, or S/N.
        ASSERT_EQ(labels.size(), type == BindType::auto_ ? 2 : 1);
        for (const auto& [text, left] : labels)
            EXPECT_EQ(left, nameLeft) << text.toStdString();
        // Pops and waits for a single route so the next iteration pushes onto the home page alone.
        shown.deviceNav->pop();
        ASSERT_TRUE(
            testsupport::waitUntil([this] { return shown.deviceNav->routes().size() == 1; }));
    }
}

TEST_F(DevicePagesTest, CheckPageEditIconIsANamedButtonAfterTheName) {
    BindDeviceM r = scannedRecord();
    UIRouter::pushTo([r] { return new CheckDevicePage(r, BindType::auto_); }, {.context = home});
    auto* check = waitTop<CheckDevicePage>(shown.deviceNav);
    ASSERT_NE(check, nullptr);
    auto* edit = check->findChild<QWidget*>(QStringLiteral("CheckDeviceEdit"));
    ASSERT_NE(edit, nullptr);
    const QString button = QString::number(QAccessible::Button) + QLatin1Char(' ');
    // The accessible reading is the Button role's number, a space and the name, in Chinese and in
    // English.
    EXPECT_EQ(reads(edit), (QStringList{button + "修改", button + "Modify"}));
    UIEditLine* editor = check->nameInput()->editor();
    ASSERT_TRUE(testsupport::waitUntil([editor] { return editor->hasFocus(); }));
    // Tab moves from the name editor to the edit button, and Space on that button puts focus back
    // in the editor.
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Space);
    EXPECT_TRUE(testsupport::waitUntil([editor] { return editor->hasFocus(); }));
}

TEST_F(DevicePagesTest, AManualBindShowsTheServersReasonAndRebindKeepsTheEntry) {
    click(home->addButton());
    auto* find = waitTop<AutoBindDevicePage>(shown.deviceNav);
    ASSERT_NE(find, nullptr);
    click(find->addManuallyAction());
    auto* dialog = waitTop<ManauallyAddDeviecDeskPage>(shown.root);
    ASSERT_NE(dialog, nullptr);
    UIEditLine* name = dialog->nameField()->textField()->editor();
    UIEditLine* sn = dialog->snField()->textField()->editor();
    ASSERT_TRUE(focus(name));
    commitText(name, "Spare");
    ASSERT_TRUE(focus(sn));
    commitText(sn, "TQ4SPARE00000007");
    click(dialog->addButton());
    // An uppercase serial is refused with a toast before any request, and the dialog stays on top.
    EXPECT_EQ(toastText(), S::current().bind_waringSn());
    EXPECT_EQ(top<ManauallyAddDeviecDeskPage>(shown.root), dialog);

    dialog->snField()->controller()->setText("tq4spare00000007");
    click(dialog->addButton());
    auto* bind = waitTop<BindPage>(shown.deviceNav);
    ASSERT_NE(bind, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([bind] { return bind->result() == BindResultType::fail; }));
    EXPECT_EQ(bind->errorLabel()->text(), errorMessage(50003199)); // offline
    EXPECT_EQ(sentField(lastRequest(kBindPath), "sn"), "tq4spare00000007");
    // A manual bind sends the serial and an empty MAC.
    EXPECT_EQ(sentField(lastRequest(kBindPath), "mac"), "");

    // Rebind: the dialog again, filled in; its bind page reaches the tab.
    click(bind->rebindButton());
    auto* again = waitTop<ManauallyAddDeviecDeskPage>(shown.root);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->nameField()->controller()->text(), "Spare");
    EXPECT_EQ(again->snField()->controller()->text(), "tq4spare00000007");
    again->snField()->controller()->setText("tq4spare00000008");
    click(again->addButton());
    // Rebinding pushes a fresh BindPage, so the wait checks whichever one is on top.
    ASSERT_TRUE(testsupport::waitUntil([this] {
        BindPage* b = top<BindPage>(shown.deviceNav);
        return b && b->result() == BindResultType::fail;
    }));
    EXPECT_EQ(top<BindPage>(shown.deviceNav)->errorLabel()->text(),
              errorMessage(50003186)); // not in binding mode
}

TEST_F(DevicePagesTest, NoReplyInTimeFailsAndALateSuccessWins) {
    // The first bind reply is delayed 1500 ms while the page times out after 300 ms. The page
    // first fails with the generic message at 100%, then the late success replaces the failure.
    control->fault({{"path", kBindPath}, {"delayMs", 1500}, {"count", 1}});
    BindDeviceM record;
    record.name = "Spare";
    record.sn = "tq4spare00000006";
    UIRouter::pushTo(
        [record] { return new BindPage(BindType::manually, record, nullptr, {.timeoutMs = 300}); },
        {.context = home});
    auto* bind = waitTop<BindPage>(shown.deviceNav);
    ASSERT_NE(bind, nullptr);
    EXPECT_EQ(bind->result(), BindResultType::loading);
    ASSERT_TRUE(testsupport::waitUntil([bind] { return bind->result() == BindResultType::fail; }));
    EXPECT_EQ(bind->errorLabel()->text(), S::current().bind_errorMsg());
    EXPECT_EQ(bind->percentText()->text(), "100%");
    ASSERT_TRUE(
        testsupport::waitUntil([bind] { return bind->result() == BindResultType::success; }, 8000));
}

TEST_F(DevicePagesTest, CancelTakesBackABindThatWentThrough) {
    // The bind reached the cloud, but its reply is still on its way.
    ASSERT_TRUE(QCoro::waitFor(api.bindDevice("Desk", "0200a1000006", "")).successed());
    control->fault({{"path", kBindPath}, {"delayMs", 3000}, {"count", 1}});
    BindDeviceM record;
    record.name = "Desk";
    record.mac = "0200a1000006";
    record.sn = "";
    UIRouter::pushTo(
        [record] { return new BindPage(BindType::auto_, record, nullptr, {.timeoutMs = 60'000}); },
        {.context = home});
    auto* bind = waitTop<BindPage>(shown.deviceNav);
    ASSERT_NE(bind, nullptr);
    click(bind->cancelButton());
    ASSERT_NE(dialogButton("UIAlertConfirm"), nullptr);
    click(dialogButton("UIAlertConfirm"));
    ASSERT_TRUE(
        testsupport::waitUntil([this] { return shown.deviceNav->routes().size() == 1; }, 8000));
    // Confirming the cancel sends exactly one unbind, carrying the device id the simulator gave
    // the bound MAC.
    const QJsonArray unbinds = requests("/sdwan/m-kvm/unbind");
    ASSERT_EQ(unbinds.size(), 1);
    EXPECT_EQ(sentField(unbinds.last().toObject(), "id"), "20006");
}

TEST_F(DevicePagesTest, TheCardComesOnlyWhileNothingIsFoundAndThePageIsOnTop) {
    const AutoBindDevicePageTimings timings{.noDeviceMs = 600};
    // Hooks with a 600 ms no-device delay replace the defaults so the card's timer is short and
    // known.
    HomePageHooks::install(composition::deviceHooks(timings));
    click(home->addButton());
    auto* find = waitTop<AutoBindDevicePage>(shown.deviceNav);
    ASSERT_NE(find, nullptr);
    // Covered before the check: no card.
    find->addDevice(ScanResultM{scanned("20006", "Desk", "0200a1000006")});
    auto* check = waitTop<CheckDevicePage>(shown.deviceNav);
    ASSERT_NE(check, nullptr);
    // The page's check, armed when it was built, has run by now.
    testsupport::waitPastTimersOf(timings.noDeviceMs);
    EXPECT_EQ(FindDeviceDialog::current(), nullptr);

    // Back on top: the scan starts afresh and the card follows.
    shown.deviceNav->pop();
    ASSERT_TRUE(testsupport::waitUntil(
        [this] { return top<AutoBindDevicePage>(shown.deviceNav) != nullptr; }));
    EXPECT_FALSE(find->isCovered());
    EXPECT_TRUE(testsupport::waitUntil([] { return ScanManager::instance().isScaning(); }));
    ASSERT_TRUE(testsupport::waitUntil([] { return FindDeviceDialog::current() != nullptr; }));
    // Closed once it has slid in, it stays away.
    ASSERT_TRUE(testsupport::waitUntil([] {
        // Waits for the card's slide-in animation to stop, or for there to be none, before closing
        // it.
        const auto* slide = FindDeviceDialog::current()->findChild<QPropertyAnimation*>();
        return !slide || slide->state() == QAbstractAnimation::Stopped;
    }));
    click(FindDeviceDialog::current()->closeButton());
    EXPECT_EQ(FindDeviceDialog::current(), nullptr);
    // Two more scan passes begin and end, and a check armed meanwhile has run.
    int passes = 0;
    // Counts only transitions into scanning, so two counts mean two passes have started after the
    // card was closed.
    const QMetaObject::Connection counting =
        QObject::connect(&MulticastDnsScan::instance(), &MulticastDnsScan::isScaningChanged,
                         [&passes](bool scanning) { passes += scanning ? 1 : 0; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return passes >= 2; }));
    // Disconnecting stops the lambda, which writes to the local counter by reference, from
    // counting further passes.
    QObject::disconnect(counting);
    testsupport::waitPastTimersOf(timings.noDeviceMs);
    EXPECT_EQ(FindDeviceDialog::current(), nullptr);

    // Leaving the page stops the scan.
    shown.deviceNav->pop();
    ASSERT_TRUE(testsupport::waitUntil([this] { return shown.deviceNav->routes().size() == 1; }));
    EXPECT_FALSE(ScanManager::instance().isScaning());
}
