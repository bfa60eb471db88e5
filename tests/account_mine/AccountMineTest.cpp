// The account tab and the account management screens against the simulator.
#include "account/AppCheckbox.h"
#include "account/CodeCountdown.h"
#include "account/LoginPage.h"
#include "account/mine/AccountDeletePage.h"
#include "account/mine/AccountManagerPage.h"
#include "account/mine/AuthorizePage.h"
#include "account/mine/ChangeEmailPage.h"
#include "account/mine/ChangePasswordPage.h"
#include "account/mine/MineCommon.h"
#include "account/mine/MinePage.h"
#include "account/mine/TwoFaPage.h"
#include "core/storage/StorageTool.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "tests/account_device/PagesTestEnv.h"
#include "tests/support/KitWindow.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"
#include "uikit/app_style/DeskDialogContainer.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/overlay/UIToast.h"
#include "uikit/richtip/UIRichTip.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIGroup.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UISwitch.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using namespace pagestest;
using testsupport::waitUntil;

namespace {

const QString kLogout = QStringLiteral("/cloud-api/cloud/user/logout");
const QString kAuthenticate = QStringLiteral("/cloud-api/cloud/auth/authentication");
const QString kCheckSecurity = QStringLiteral("/cloud-api/cloud/auth/checkSecurity");
const QString kIsAuthorize = QStringLiteral("/cloud-basic/cloud/v2/user/isAuthorize");
const QString kPassword = QStringLiteral("/cloud-api/cloud/user/password");
const QString kSecurity = QStringLiteral("/cloud-api/cloud/user/security");
const QString kRemoveTrusted = QStringLiteral("/cloud-api/cloud/trusted/removeDevices");
const QString kDeleteMail = QStringLiteral("/cloud-api/cloud/user/delete/send-email");

// A member of a request: form or query fields, else the JSON body.
QString field(const QJsonObject& request, const QString& name) {
    const QString v = requestField(request, name);
    if (!v.isEmpty())
        return v;
    const QJsonValue member =
        QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object().value(name);
    return member.isString() ? member.toString() : member.toVariant().toString();
}

// Two colours as painted, up to antialiasing and blending.
bool near(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12 &&
           qAbs(a.blue() - b.blue()) <= 12;
}

class AccountMineTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        CodeCountdown::setTickMs(10);
        KvmInterceptorHooks hooks = KvmInterceptorHooks::current();
        hooks.popUntilHook = [this](const QString& route) {
            popUntilRoutes << route;
            UIRouter::popUntil();
        };
        KvmInterceptorHooks::install(std::move(hooks));
    }

    // Signs in as the user (through the two-step check for demo2fa) and shows
    // the account tab as the tab shell builds it.
    MinePage* openTab(const QString& name = QStringLiteral("demo"),
                      AccountManagerTimings managerTimings = {}) {
        const QString password = QStringLiteral("Demo1234!");
        QString token;
        const UntypedResponse login = cloudtest::await(api.login(name, password));
        if (login.successed()) {
            token = login.data->toString();
        } else if (login.code == -2010) {
            const QString ticket = LoginPage::twoStepInfo(login).info;
            const UntypedResponse checked = cloudtest::await(
                api.authCheck2FA(*sim.authenticatorCode(name), std::nullopt, false, ticket));
            token = checked.data ? checked.data->toString() : QString();
        }
        EXPECT_FALSE(token.isEmpty());
        cloudtest::await(CloudProvider::provider().logIn(password, token, name));
        auto nav = std::make_shared<QPointer<UINavigator>>();
        kittest::KitWindow k = kittest::makeKitWindow(
            [nav, managerTimings]() -> QWidget* {
                auto* tab = new QWidget;
                auto* l = new QVBoxLayout(tab);
                l->setContentsMargins(0, 0, 0, 0);
                *nav = new UINavigator(
                    [managerTimings] { return new MinePage(managerTimings); },
                    UIRouteSettings{QString::fromLatin1(UIRouter::homeTab), {}},
                    {.key = nullptr, .observers = {UIRouter::deskAccountObserver()}});
                l->addWidget(*nav);
                return tab;
            },
            QSize(800, 600), QString::fromLatin1(UIRouter::homeTab));
        shown.window = std::move(k.window);
        shown.host = k.host;
        shown.root = k.root;
        accountNav = *nav;
        auto* page = qobject_cast<MinePage*>(accountNav->routes().first()->page());
        EXPECT_TRUE(waitUntil([] { return CloudProvider::provider().userInfo().has_value(); }));
        return page;
    }

    // The page of the root navigator's top route when it is a T.
    template <typename T> T* dialog() const {
        UIRoute* top = shown.root->topRoute();
        return top && top->page() ? top->page()->findChild<T*>() : nullptr;
    }
    template <typename T> T* tabPage() const {
        UIRoute* top = accountNav ? accountNav->topRoute() : nullptr;
        return top ? qobject_cast<T*>(top->page()) : nullptr;
    }
    UIButton* alertButton(const char* name) const {
        UIRoute* top = shown.root->topRoute();
        return top && top->page() ? top->page()->findChild<UIButton*>(name) : nullptr;
    }
    bool onlyTabShown() const { return shown.root->routes().size() == 1; }

    // A management page left open finishes its first read before the case
    // ends, so no request is in flight when the window goes.
    void TearDown() override {
        if (AccountManagerPage* m = tabPage<AccountManagerPage>())
            waitUntil([m] { return m->twoFactor() != AccountManagerPage::TwoFactor::pending; });
        PagesTest::TearDown();
    }

    // The management page, re-authenticated through the cloud directly.
    AccountManagerPage* openManager(const QString& name = QStringLiteral("demo"),
                                    AccountManagerTimings timings = {}) {
        MinePage* tab = openTab(name, timings);
        const UntypedResponse auth =
            cloudtest::await(api.authenticationPassword(QStringLiteral("Demo1234!"), name));
        EXPECT_TRUE(auth.successed());
        tab->manageAccount();
        EXPECT_TRUE(waitUntil([this] { return tabPage<AccountManagerPage>() != nullptr; }));
        return tabPage<AccountManagerPage>();
    }

    void type(AppTextFormField* field, const QString& text) {
        ASSERT_TRUE(focus(field->textField()->editor()));
        typeText(field->textField()->editor(), text);
    }

    // The account dialogs' body margin under their last row.
    static constexpr int kBodyBottom = 24;
    // How far below `control` its dialog frame ends.
    static int bandBelow(QWidget* control) {
        for (QWidget* w = control; w; w = w->parentWidget())
            if (auto* frame = qobject_cast<DeskDialogContainer*>(w))
                return frame->height() - control->mapTo(frame, QPoint(0, control->height())).y();
        return -1;
    }

    QPointer<UINavigator> accountNav;
};

TEST_F(AccountMineTest, TheTabShowsTheSignedInUser) {
    EXPECT_EQ(MinePage::avatarLetter("alice"), "A");
    EXPECT_EQ(MinePage::avatarLetter(""), "-");
    MinePage* tab = openTab();
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(tab->showsPlaceholderAvatar());
    EXPECT_EQ(tab->avatarText(), "D");
    // The letter's circle fills its 50 x 50 box: grey at the middle of each edge, not in a corner.
    auto* avatar = tab->findChild<QWidget*>(QStringLiteral("MineAvatar"));
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->size(), QSize(50, 50));
    const QImage face = avatar->grab().toImage();
    auto grey = [&](QPoint at) {
        const QColor c = face.pixelColor(at);
        return qAbs(c.red() - 0xEA) <= 3 && qAbs(c.green() - 0xEA) <= 3 &&
               qAbs(c.blue() - 0xEA) <= 3;
    };
    for (const QPoint at : {QPoint(1, 25), QPoint(48, 25), QPoint(25, 1)})
        EXPECT_TRUE(grey(at)) << at.x() << "," << at.y();
    EXPECT_FALSE(grey(QPoint(2, 2)));
    EXPECT_EQ(tab->titleText(), "demo");
    EXPECT_EQ(tab->subtitleText(), "demo@tessaro.local");
}

TEST_F(AccountMineTest, LogOutAsksFirstThenSignsOutWithTheCloud) {
    MinePage* tab = openTab();
    click(tab->logoutButton());
    ASSERT_NE(alertButton("UIAlertCancel"), nullptr);
    click(alertButton("UIAlertCancel"));
    EXPECT_TRUE(onlyTabShown());

    click(tab->logoutButton());
    ASSERT_NE(alertButton("UIAlertConfirm"), nullptr);
    click(alertButton("UIAlertConfirm"));
    ASSERT_TRUE(waitUntil([this] { return routes.contains(false); }));
    // The cancelled dialog sent nothing: the one logout is the confirmed one.
    EXPECT_EQ(requests(kLogout).size(), 1);
    EXPECT_FALSE(CloudProvider::provider().userInfo().has_value());
}

TEST_F(AccountMineTest, AValidAuthorizationOpensTheManagementPageWithoutADialog) {
    MinePage* tab = openTab();
    ASSERT_TRUE(cloudtest::await(api.authenticationPassword("Demo1234!", "demo")).successed());
    click(tab->manageRow());
    ASSERT_TRUE(waitUntil([this] { return tabPage<AccountManagerPage>() != nullptr; }));
    EXPECT_TRUE(onlyTabShown());
}

// The rows as drawn: the first three framed by their #EAEAEA line, every
// label off the row's edge.
TEST_F(AccountMineTest, ManagementRowsShowTheirBorderAndKeepLabelsOffTheEdge) {
    AccountManagerPage* manager = openManager();
    const QImage shot = grabWindow(shown.window.get());
    for (UIRowItem* row : {manager->emailRow(), manager->passwordRow(), manager->twoFactorRow()}) {
        const QPoint tl = row->mapTo(shown.window.get(), QPoint(0, 0));
        for (const QPoint edge : {QPoint(row->width() / 2, 0), QPoint(0, row->height() / 2),
                                  QPoint(row->width() / 2, row->height() - 1)})
            EXPECT_TRUE(near(shot.pixelColor(tl + edge), QColor(0xEA, 0xEA, 0xEA)))
                << row->objectName().toStdString() << " " << edge.x() << "," << edge.y();
    }
    for (UIRowItem* row : {manager->emailRow(), manager->passwordRow(), manager->twoFactorRow(),
                           manager->deleteRow()})
        EXPECT_GE(row->titleWidget()->mapTo(row, QPoint(0, 0)).x(), 13)
            << row->objectName().toStdString();
}

TEST_F(AccountMineTest, ReAuthenticationByPassword) {
    MinePage* tab = openTab();
    click(tab->manageRow());
    ASSERT_TRUE(waitUntil([this] { return dialog<AuthorizePage>() != nullptr; }));
    AuthorizePage* auth = dialog<AuthorizePage>();
    click(auth->applyButton()); // empty: refused here

    // A wrong password leaves the dialog open.
    type(auth->passwordField(), "Wrong1234!");
    click(auth->applyButton());
    ASSERT_TRUE(waitUntil([this] { return !requests(kAuthenticate).isEmpty(); }));
    // The empty one was never sent: the first request is this one.
    EXPECT_EQ(decrypt(field(requests(kAuthenticate).first().toObject(), "password")), "Wrong1234!");
    ASSERT_TRUE(waitUntil([this] { return !notice.errors.isEmpty(); }));
    EXPECT_EQ(dialog<AuthorizePage>(), auth);

    auth->passwordController()->setText(" Demo1234! ");
    pressKey(auth->passwordField()->textField()->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return tabPage<AccountManagerPage>() != nullptr; }));
    EXPECT_TRUE(onlyTabShown());
    const QJsonObject sent = lastRequest(kAuthenticate);
    EXPECT_EQ(decrypt(field(sent, "password")), "Demo1234!");
    EXPECT_EQ(field(sent, "name"), "demo");
}

TEST_F(AccountMineTest, ReAuthenticationWithoutAUserRecordLeavesTheNameOut) {
    // No record left by an earlier sign-in in this process.
    cloudtest::await(CloudProvider::provider().cleanUp());
    ASSERT_FALSE(signIn().isEmpty());
    ASSERT_FALSE(CloudProvider::provider().userInfo().has_value());
    kittest::KitWindow k = kittest::makeKitWindow([] { return new QWidget; }, QSize(800, 600),
                                                  QString::fromLatin1(UIRouter::homeTab));
    shown.window = std::move(k.window);
    shown.host = k.host;
    shown.root = k.root;
    QPointer<QWidget> tab(shown.root->topRoute()->page());
    mine::openDeskDialog(S::current().account_identityVerification(),
                         [tab] { return new AuthorizePage(tab); });
    ASSERT_TRUE(waitUntil([this] { return dialog<AuthorizePage>() != nullptr; }));
    AuthorizePage* auth = dialog<AuthorizePage>();
    type(auth->passwordField(), "Demo1234!");
    click(auth->applyButton());
    ASSERT_TRUE(waitUntil([this] { return lastRequest(kAuthenticate).contains("status"); }));
    const QJsonObject body =
        QJsonDocument::fromJson(lastRequest(kAuthenticate).value("body").toString().toUtf8())
            .object();
    EXPECT_TRUE(body.contains("password"));
    EXPECT_FALSE(body.contains("name"));
}

TEST_F(AccountMineTest, ReAuthenticationWithTwoFactorByAuthenticatorAndByMail) {
    MinePage* tab = openTab("demo2fa");
    click(tab->manageRow());
    ASSERT_TRUE(waitUntil([this] { return dialog<AuthorizePage>() != nullptr; }));
    type(dialog<AuthorizePage>()->passwordField(), "Demo1234!");
    click(dialog<AuthorizePage>()->applyButton());
    ASSERT_TRUE(waitUntil([this] { return dialog<Authorize2faPage>() != nullptr; }));
    Authorize2faPage* step = dialog<Authorize2faPage>();
    EXPECT_EQ(shown.root->routes().size(), 2); // the password dialog is gone
    EXPECT_FALSE(step->emailMode());
    EXPECT_EQ(step->tip()->plainText(), S::current().account_2faDigitTip());

    // A short code is refused locally.
    type(step->codeField(), "12");
    click(step->applyButton()); // checked below: the first code sent is the wrong one

    // Mailed code: the button counts down, the tip names the address. Pressed,
    // it shows the pale brand tint, not the disabled grey.
    UIButton* send = step->sendButton();
    EXPECT_TRUE(near(kittest::inkOf(send), UIColor::primary()))
        << kittest::inkOf(send).name().toStdString();
    QTest::mousePress(send, Qt::LeftButton, {}, send->rect().center());
    EXPECT_EQ(send->resolved().foregroundColor, QColor(0xD8, 0xE6, 0xE5));
    QTest::mouseRelease(send, Qt::LeftButton, {}, send->rect().center());
    ASSERT_TRUE(waitUntil([&] { return step->emailMode(); }));
    EXPECT_TRUE(step->tip()->plainText().contains("demo2fa@tessaro.local"));
    EXPECT_TRUE(step->sendButtonText().startsWith(S::current().account_resend()));
    EXPECT_FALSE(step->sendButton()->hasAction());
    // Black at 45 % on white while it counts.
    EXPECT_TRUE(near(kittest::inkOf(send), QColor(0x8C, 0x8C, 0x8C)))
        << kittest::inkOf(send).name().toStdString();
    ASSERT_TRUE(waitUntil([&] { return step->sendButton()->hasAction(); }, 10000));
    EXPECT_EQ(step->sendButtonText(), S::current().account_sendToEmail());
    EXPECT_TRUE(step->emailMode());

    // A wrong code keeps the dialog; the sixth digit of the right one submits.
    step->codeController()->setText("000000");
    const int errorsBefore = int(notice.errors.size());
    click(step->applyButton());
    ASSERT_TRUE(waitUntil([this] { return requests(kCheckSecurity).size() == 1; }));
    EXPECT_EQ(field(requests(kCheckSecurity).first().toObject(), "code"), "000000");
    // Its refusal has come back, and the dialog stays.
    ASSERT_TRUE(waitUntil([&] { return notice.errors.size() > errorsBefore; }));
    EXPECT_EQ(dialog<Authorize2faPage>(), step);
    const QString mailed = *sim.lastMailCode("demo2fa@tessaro.local");
    step->codeController()->clear();
    type(step->codeField(), mailed);
    ASSERT_TRUE(waitUntil([this] { return tabPage<AccountManagerPage>() != nullptr; }));
    EXPECT_TRUE(onlyTabShown());
    EXPECT_EQ(field(lastRequest(kCheckSecurity), "email"), "demo2fa@tessaro.local");
}

TEST_F(AccountMineTest, AuthenticatorCodeCarriesNoAddressAndAnExpiredTicketClosesTheDialogs) {
    MinePage* tab = openTab("demo2fa");
    click(tab->manageRow());
    ASSERT_TRUE(waitUntil([this] { return dialog<AuthorizePage>() != nullptr; }));
    type(dialog<AuthorizePage>()->passwordField(), "Demo1234!");
    click(dialog<AuthorizePage>()->applyButton());
    ASSERT_TRUE(waitUntil([this] { return dialog<Authorize2faPage>() != nullptr; }));

    control->fault(QJsonObject{{"path", kCheckSecurity}, {"code", -1011}, {"count", 1}});
    type(dialog<Authorize2faPage>()->codeField(), "123456");
    ASSERT_TRUE(waitUntil([this] { return onlyTabShown(); }));
    EXPECT_EQ(tabPage<MinePage>(), tab);

    click(tab->manageRow());
    ASSERT_TRUE(waitUntil([this] { return dialog<AuthorizePage>() != nullptr; }));
    type(dialog<AuthorizePage>()->passwordField(), "Demo1234!");
    click(dialog<AuthorizePage>()->applyButton());
    ASSERT_TRUE(waitUntil([this] { return dialog<Authorize2faPage>() != nullptr; }));
    type(dialog<Authorize2faPage>()->codeField(), *sim.authenticatorCode("demo2fa"));
    ASSERT_TRUE(waitUntil([this] { return tabPage<AccountManagerPage>() != nullptr; }));
    const QJsonObject sent = lastRequest(kCheckSecurity);
    EXPECT_EQ(field(sent, "email"), "");
    EXPECT_FALSE(field(sent, "token").isEmpty());
}

TEST_F(AccountMineTest, AnExpiredAuthorizationClosesTheOpenDialogAndTheRecheckEndsWithThePage) {
    const AccountManagerTimings timings{.recheckMs = 100};
    ClientRequestLog client;
    AccountManagerPage* manager = openManager(QStringLiteral("demo"), timings);
    ASSERT_NE(manager, nullptr);
    notice.clear();
    click(manager->passwordRow());
    ASSERT_TRUE(waitUntil([this] { return dialog<ChangePasswordPage>() != nullptr; }));
    const int before = int(requests(kIsAuthorize).size());
    ASSERT_TRUE(waitUntil([&] { return requests(kIsAuthorize).size() >= before + 2; }));
    EXPECT_NE(dialog<ChangePasswordPage>(), nullptr);
    EXPECT_EQ(notice.loadingShown, 0);

    control->fault(QJsonObject{{"path", kIsAuthorize}, {"code", -1023}, {"count", 1}});
    ASSERT_TRUE(waitUntil([this] { return onlyTabShown(); }));
    EXPECT_TRUE(popUntilRoutes.contains("HomeTab"));

    UIRouter::pop(manager);
    ASSERT_TRUE(waitUntil([this] { return tabPage<MinePage>() != nullptr; }));
    // The popped page goes as the event loop would delete it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A check already on its way ends; then two more periods pass and the
    // client sends none, where a running recheck would send one each.
    ASSERT_TRUE(waitUntil([&] { return client.idle(kIsAuthorize); }));
    const int after = client.sent(kIsAuthorize);
    EXPECT_GE(after, 2);
    testsupport::waitPastTimersOf(timings.recheckMs);
    testsupport::waitPastTimersOf(timings.recheckMs);
    EXPECT_EQ(client.sent(kIsAuthorize), after);
}

TEST_F(AccountMineTest, PasswordChangeChecksTheRulesThenSignsOutLocally) {
    using R = ChangePasswordPage::Rule;
    EXPECT_TRUE(ChangePasswordPage::rulesOf("abcde12345").acceptable());
    EXPECT_EQ(ChangePasswordPage::rulesOf("abcdefghij").classes, R::notMet);
    EXPECT_EQ(ChangePasswordPage::rulesOf("abcd12345  ").length, R::notMet);
    EXPECT_EQ(ChangePasswordPage::rulesOf("").length, R::notYet);

    AccountManagerPage* manager = openManager();
    click(manager->passwordRow());
    ASSERT_TRUE(waitUntil([this] { return dialog<ChangePasswordPage>() != nullptr; }));
    ChangePasswordPage* page = dialog<ChangePasswordPage>();
    type(page->passwordField(), QString::fromUtf8("abcdefghij\xe4\xb8\xad"));
    EXPECT_EQ(page->passwordController()->text(), "abcdefghij"); // the ideograph is dropped
    EXPECT_TRUE(page->ruleLines()->isVisible());
    type(page->retypeField(), "abcdefghij");
    EXPECT_FALSE(page->ruleLines()->isVisible());
    click(page->applyButton()); // checked below: only the acceptable password is sent

    // A cloud that would take blanks at either end, which sign-in trims away:
    // the allowed-characters rule refuses them and nothing is sent.
    control->post(QStringLiteral("/__sim/password-blanks"), QJsonObject{{"accept", true}});
    for (const char* padded : {" Newpass1234", "Newpass1234 ", " Newpass1234 "}) {
        SCOPED_TRACE(padded);
        EXPECT_EQ(ChangePasswordPage::rulesOf(padded).chars, R::notMet);
        page->passwordController()->setText(padded);
        page->retypeController()->setText(padded);
        click(page->applyButton());
        EXPECT_EQ(dialog<ChangePasswordPage>(), page);
    }

    // Remember Password was on at the sign-in: the old password is stored.
    ASSERT_TRUE(StorageTool::saveCloudPwd(QStringLiteral("Demo1234!")));
    ASSERT_EQ(StorageTool::cloudUsername(), QStringLiteral("demo"));
    page->passwordController()->setText("Newpass1234");
    page->retypeController()->setText("Newpass1234");
    click(page->applyButton());
    ASSERT_TRUE(waitUntil([this] { return routes.contains(false); }));
    // The next sign-in is offered the new password, under the same name.
    EXPECT_EQ(StorageTool::cloudPwd(), QStringLiteral("Newpass1234"));
    EXPECT_EQ(StorageTool::cloudUsername(), QStringLiteral("demo"));
    EXPECT_TRUE(requests(kLogout).isEmpty());
    EXPECT_FALSE(CloudProvider::provider().userInfo().has_value());
    // Only the acceptable password went out, and sign-in finds it.
    ASSERT_EQ(requests(kPassword).size(), 1);
    EXPECT_EQ(decrypt(field(lastRequest(kPassword), "password")), "Newpass1234");
    EXPECT_TRUE(cloudtest::await(api.login("demo", "Newpass1234")).successed());
}

// Cancel pressed while the rule lines show: the press takes the focus from the
// field, and the lines go only once the click is over, so the release lands
// on Cancel and the dialog closes.
TEST_F(AccountMineTest, PasswordChangeCancelPressedUnderTheRulesLands) {
    AccountManagerPage* manager = openManager();
    click(manager->passwordRow());
    ASSERT_TRUE(waitUntil([this] { return dialog<ChangePasswordPage>() != nullptr; }));
    ChangePasswordPage* page = dialog<ChangePasswordPage>();
    type(page->passwordField(), "abcdefghij");
    ASSERT_TRUE(page->ruleLines()->isVisible());
    auto* cancel = page->findChild<UIButton*>("ChangePasswordCancel");
    ASSERT_NE(cancel, nullptr);
    // The dialog has grown round the lines.
    DeskDialogContainer* frame = nullptr;
    for (QWidget* w = page; w && !frame; w = w->parentWidget())
        frame = qobject_cast<DeskDialogContainer*>(w);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(waitUntil([&] { return frame->height() == frame->sizeHint().height(); }));
    humanClick(cancel);
    EXPECT_TRUE(waitUntil([this] { return onlyTabShown(); }));
}

TEST_F(AccountMineTest, EmailChangeWithBothMailedCodes) {
    AccountManagerPage* manager = openManager();
    EXPECT_EQ(manager->emailText(), "demo@tessaro.local");
    click(manager->emailRow());
    ASSERT_TRUE(waitUntil([this] { return dialog<ChangeEmailPage>() != nullptr; }));
    ChangeEmailPage* page = dialog<ChangeEmailPage>();
    EXPECT_FALSE(page->nextButton()->hasAction());

    CodeCountdown::setTickMs(1000); // long enough to see the first state
    click(page->send1());
    ASSERT_TRUE(waitUntil([this] { return sim.lastMailCode("demo@tessaro.local").has_value(); }));
    EXPECT_EQ(ChangeEmailPage::buttonText(page->send1()), S::current().account_registerSendCode());
    ASSERT_TRUE(waitUntil([&] { return ChangeEmailPage::buttonText(page->send1()) == "59s"; }));
    EXPECT_FALSE(page->send1()->hasAction());

    const QString code1 = *sim.lastMailCode("demo@tessaro.local");
    type(page->code1Field(), code1.left(5));
    EXPECT_FALSE(page->nextButton()->hasAction());
    typeText(page->code1Field()->textField()->editor(), code1.mid(5));
    EXPECT_TRUE(page->nextButton()->hasAction());
    pressKey(page->code1Field()->textField()->editor(), Qt::Key_Backspace);
    EXPECT_FALSE(page->nextButton()->hasAction());
    typeText(page->code1Field()->textField()->editor(), code1.mid(5));
    ASSERT_TRUE(page->nextButton()->hasAction());
    click(page->nextButton());
    ASSERT_TRUE(waitUntil([&] { return page->step() == 2; }));
    // The shorter step makes a shorter dialog: no empty band below its buttons.
    EXPECT_TRUE(waitUntil([&] { return bandBelow(page->applyButton()) == kBodyBottom; }))
        << bandBelow(page->applyButton());
    EXPECT_TRUE(page->send2()->hasAction());
    EXPECT_EQ(ChangeEmailPage::buttonText(page->send2()), S::current().account_registerSendCode());

    // A bad address sends nothing.
    type(page->emailField(), "not-an-address");
    click(page->send2());

    page->newEmail()->setText("fresh@tessaro.local");
    click(page->send2());
    ASSERT_TRUE(waitUntil([this] { return sim.lastMailCode("fresh@tessaro.local").has_value(); }));
    // The bad address was never sent: the good one's request, sent after, is in.
    EXPECT_FALSE(sim.lastMailCode("not-an-address").has_value());
    for (const QJsonValue& r : requests())
        EXPECT_FALSE(QJsonDocument(r.toObject()).toJson().contains("not-an-address"));
    type(page->code2Field(), *sim.lastMailCode("fresh@tessaro.local"));
    ASSERT_TRUE(page->applyButton()->hasAction());
    click(page->applyButton());
    ASSERT_TRUE(waitUntil([] { return toastText() == S::current().base_success(); }));
    ASSERT_TRUE(waitUntil([this] { return onlyTabShown(); }));
    ASSERT_TRUE(waitUntil([&] { return manager->emailText() == "fresh@tessaro.local"; }));
}

TEST_F(AccountMineTest, TwoFactorOnWithTheAuthenticatorThenDeviceRemovalAndOff) {
    EXPECT_EQ(Open2faPage::keyOf("otpauth://totp/x?secret=ABC&issuer=T"), "ABC");
    EXPECT_EQ(Open2faPage::keyOf("plain"), "plain");
    EXPECT_EQ(Open2faPage::keyOf(""), "");
    EXPECT_EQ(AccountManagerPage::twoFactorOf({{"security", "1"}}),
              AccountManagerPage::TwoFactor::off);
    EXPECT_EQ(AccountManagerPage::twoFactorOf({{"security", 1}}),
              AccountManagerPage::TwoFactor::on);

    AccountManagerPage* manager = openManager();
    ASSERT_TRUE(
        waitUntil([&] { return manager->twoFactorText() == S::current().account_Disable(); }));
    click(manager->twoFactorRow());
    ASSERT_TRUE(waitUntil([this] { return dialog<TwoFaPage>() != nullptr; }));
    TwoFaPage* twoFa = dialog<TwoFaPage>();
    ASSERT_TRUE(waitUntil([&] { return twoFa->enableSwitch()->isSwitchEnabled(); }));
    EXPECT_FALSE(twoFa->trustedSection()->isVisible());
    click(twoFa->enableSwitch());
    ASSERT_TRUE(waitUntil([this] { return dialog<Open2faPage>() != nullptr; }));
    Open2faPage* open = dialog<Open2faPage>();
    EXPECT_EQ(shown.root->routes().size(), 2);
    EXPECT_EQ(open->keyText().size(), 32);
    EXPECT_GT(open->qrView()->modules(), 20);
    // The key box is grey with rounded corners.
    auto* keyBox = open->findChild<QWidget*>(QStringLiteral("Open2faKeyBox"));
    ASSERT_NE(keyBox, nullptr);
    ASSERT_TRUE(waitUntil([&] { return keyBox->isVisible() && keyBox->height() > 8; }));
    const QImage box = keyBox->grab().toImage();
    EXPECT_EQ(box.pixelColor(0, box.height() / 2), QColor(0xEA, 0xEA, 0xEA));
    EXPECT_NE(box.pixelColor(0, 0), QColor(0xEA, 0xEA, 0xEA));
    click(open->copyButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), open->keyText());

    click(open->nextButton());
    EXPECT_TRUE(open->codeView());
    EXPECT_TRUE(waitUntil([&] { return bandBelow(open->applyButton()) == kBodyBottom; }))
        << bandBelow(open->applyButton());
    type(open->codeField(), "123");
    click(open->applyButton());
    EXPECT_EQ(toastText(), S::current().account_verificationCodeTip());
    open->codeController()->clear();
    type(open->codeField(), *sim.authenticatorCode("demo"));
    ASSERT_TRUE(waitUntil([this] { return dialog<TwoFaPage>() != nullptr; }));
    twoFa = dialog<TwoFaPage>();
    ASSERT_TRUE(waitUntil([&] { return twoFa->isOn(); }));
    ASSERT_TRUE(
        waitUntil([&] { return manager->twoFactorText() == S::current().account_enable(); }));

    // This computer became a trusted device; the red button opens the pane,
    // "Delete" removes it and the section goes.
    ASSERT_TRUE(waitUntil([&] { return twoFa->cells().size() == 1; }));
    TrushDeviceCell* cell = twoFa->cells().first();
    EXPECT_TRUE(twoFa->trustedSection()->isVisible());
    UIToast::close(); // the success card may lie over the row
    ASSERT_TRUE(waitUntil([&] {
        UIButton* b = cell->deleteButton()->button();
        return b->isVisible() &&
               b->window()->childAt(b->mapTo(b->window(), b->rect().center())) == b;
    }));
    click(cell->deleteButton()->button());
    ASSERT_TRUE(cell->paneOpen());
    UIButton* remove = cell->deleteAction();
    ASSERT_TRUE(waitUntil(
        [&] { return remove->isVisible() && remove->geometry().right() == cell->width() - 1; }));
    click(remove);
    ASSERT_TRUE(waitUntil([&] { return twoFa->cells().isEmpty(); }));
    EXPECT_FALSE(twoFa->trustedSection()->isVisible());
    EXPECT_EQ(requests(kRemoveTrusted).size(), 1);

    // Off after the confirmation.
    click(twoFa->enableSwitch());
    ASSERT_NE(alertButton("UIAlertConfirm"), nullptr);
    EXPECT_TRUE(twoFa->enableSwitch()->value());
    click(alertButton("UIAlertConfirm"));
    ASSERT_TRUE(
        waitUntil([] { return toastText() == S::current().account_disabledSuccessfully(); }));
    ASSERT_TRUE(waitUntil([&] { return !twoFa->isOn(); }));
    ASSERT_TRUE(
        waitUntil([&] { return manager->twoFactorText() == S::current().account_Disable(); }));
    QStringList statuses;
    for (const QJsonValue& r : requests(kSecurity))
        if (r.toObject().value("method").toString() == "PUT")
            statuses << field(r.toObject(), "status");
    EXPECT_EQ(statuses, QStringList({"1", "0"}));
}

TEST_F(AccountMineTest, TwoTrustedDeviceRowsShareOnePane) {
    auto group = std::make_shared<TrushDeviceCell::SlideGroup>();
    TrushDeviceCell a(QJsonObject{{"id", "1"}, {"name", "A"}}, {}, group);
    TrushDeviceCell b(QJsonObject{{"id", "2"}, {"name", "B"}, {"ip", "10.0.0.2"}}, {}, group);
    a.resize(400, 56);
    a.openPane();
    // The pane slides in from the right edge to 22 % of the row, not at once.
    const int paneX = 400 - qRound(400 * 0.22);
    EXPECT_GT(a.deleteAction()->x(), paneX);
    ASSERT_TRUE(waitUntil([&] { return a.deleteAction()->x() == paneX; }));
    EXPECT_TRUE(a.deleteAction()->isVisibleTo(&a));
    b.openPane();
    EXPECT_FALSE(a.paneOpen());
    EXPECT_TRUE(b.paneOpen());
}

// While the pane slides in, its edge under the group's rounded corner is
// drawn anew in every frame: no notch of an earlier frame's corner is left
// along its top, as the window shows it.
TEST_F(AccountMineTest, TheDeletePaneSlidesWithCleanEdges) {
    QWidget window;
    window.resize(380, 160);
    auto* l = new QVBoxLayout(&window);
    auto group = std::make_shared<TrushDeviceCell::SlideGroup>();
    auto* first = new TrushDeviceCell(QJsonObject{{"id", "1"}, {"name", "Work PC"}}, {}, group);
    auto* second = new TrushDeviceCell(QJsonObject{{"id", "2"}, {"name", "Home PC"}}, {}, group);
    l->addWidget(new UIGroup({first, second}));
    l->addStretch(1);
    kittest::activate(&window);
    // Opened by the mouse: the keyboard (on the window's first stop) stays,
    // and no focus mark comes onto the pane.
    if (QWidget* focus = QApplication::focusWidget())
        focus->clearFocus();
    first->openPane();
    UIButton* pane = first->deleteAction();
    const int paneX = first->width() - qRound(first->width() * 0.22);
    const QColor pink(0xE0, 0x4C, 0x7E);
    int frames = 0;
    QStringList notches;
    ASSERT_TRUE(waitUntil([&] {
        // The frame the pane's place belongs to, painted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        if (!pane->isVisible())
            return false;
        ++frames;
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        // The pane's second pixel row, short of the corner's curve.
        const QPoint at = pane->mapTo(&window, QPoint(0, 1));
        const int end = first->mapTo(&window, QPoint(first->width(), 0)).x() - 12;
        for (int x = at.x() + 1; x < end; ++x)
            if (!near(shot.pixelColor(x, at.y()), pink))
                notches
                    << QStringLiteral("%1 at x %2").arg(shot.pixelColor(x, at.y()).name()).arg(x);
        return pane->x() == paneX;
    }));
    EXPECT_GT(frames, 1);
    EXPECT_EQ(notches, QStringList());
}

TEST_F(AccountMineTest, AccountDeletionMailsTheLinkThenSignsOutLocally) {
    AccountManagerPage* manager = openManager();
    click(manager->deleteRow());
    ASSERT_TRUE(waitUntil([this] { return tabPage<AccountDeletePage>() != nullptr; }));
    AccountDeletePage* reminders = tabPage<AccountDeletePage>();
    EXPECT_FALSE(reminders->nextButton()->hasAction());
    click(reminders->checkbox());
    EXPECT_TRUE(reminders->nextButton()->hasAction());
    click(reminders->checkbox());
    EXPECT_FALSE(reminders->nextButton()->hasAction());
    click(reminders->checkbox());
    click(reminders->nextButton());
    ASSERT_TRUE(waitUntil([this] { return tabPage<AccountDeleteSurePage>() != nullptr; }));
    EXPECT_EQ(accountNav->routes().size(), 3); // the reminders were replaced

    AccountDeleteSurePage* sure = tabPage<AccountDeleteSurePage>();
    type(sure->emailField(), " demo@tessaro.local ");
    click(sure->sendButton()); // checked below: the one request sent is the trimmed one's
    sure->emailController()->setText("demo@tessaro.local");
    click(sure->sendButton());
    ASSERT_TRUE(waitUntil([this] { return tabPage<VerifyEmailPage>() != nullptr; }));
    EXPECT_EQ(tabPage<VerifyEmailPage>()->email(), "demo@tessaro.local");
    ASSERT_EQ(requests(kDeleteMail).size(), 1);
    EXPECT_EQ(field(lastRequest(kDeleteMail), "email"), "demo@tessaro.local");
    EXPECT_EQ(accountNav->routes().size(), 3);
    // The whole sentence shows in its 300-wide box: the address and the
    // instruction after it wrap onto lines of their own.
    auto* sent = tabPage<VerifyEmailPage>()->findChild<UIRichTip*>("VerifyEmailTip");
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sent->isVisible(); }));
    EXPECT_EQ(sent->width(), 300);
    EXPECT_GE(sent->height(), 3 * QFontMetrics(UITextStyles::kit(14, 700).font()).height());
    EXPECT_EQ(layoutcheck::clippedTexts(shown.window.get()), QStringList());

    click(tabPage<VerifyEmailPage>()->doneButton());
    ASSERT_TRUE(waitUntil([this] { return routes.contains(false); }));
    EXPECT_TRUE(requests(kLogout).isEmpty());
}

} // namespace
