/*
 * Drives the sign-in pages (login, two-step check, password reset, registration and the terms row)
 * through a fixture that shows the login page and records outgoing requests, then checks widgets,
 * request bodies and stored credentials. SetUp installs the sign-in hooks before showing the login
 * page and keeps a guarded pointer to it. The helpers read the top route's page, wait for a page
 * type to arrive there, and type into a form field only after focusing its editor. Each test moves
 * between pages by clicking or calling a hook, polls with testsupport::waitUntil for asynchronous
 * results, and finds requests by the path constants below. Several tests change shared settings
 * first (countdown tick, channel type, language), and their later steps depend on that order.
 */
#include "l10n/S.h"

#include "account/AppCheckbox.h"
#include "account/CodeCountdown.h"
#include "account/LoginPage.h"
#include "account/PasswordRuleText.h"
#include "account/signin/Check2faPage.h"
#include "account/signin/RegistPage.h"
#include "account/signin/ResetPwdPage.h"
#include "account/signin/SignInPageFrame.h"
#include "account/signin/TermsCheckView.h"
#include "app/AppComposition.h"
#include "core/config/AppLink.h"
#include "core/config/ChannelType.h"
#include "core/storage/StorageTool.h"
#include "desktop/UrlLaunchUtil.h"
#include "l10n/AppLocalizationDelegate.h"
#include "state/CloudProvider.h"
#include "tests/account_device/PagesTestEnv.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/TestSupport.h"
#include "uikit/app_style/AppDialog.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/nav/UIRouter.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/theme/UIColor.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace pagestest;

namespace {

// Request paths used to pick recorded requests out of the fixture, so tests can count them and
// read their fields.
const QString kCheckPath = QStringLiteral("/cloud-basic/cloud/v2/user/check");
const QString kMailPath = QStringLiteral("/cloud-api/cloud/send/email");
const QString kSignUpCodePath = QStringLiteral("/cloud-basic/cloud/v2/user/auth/send");
const QString kRegisterPath = QStringLiteral("/cloud-basic/cloud/v2/user/register");
const QString kResetPath = QStringLiteral("/cloud-basic/cloud/v2/user/password/reset");
// Address expected for the demo2fa account; both the mail request and the mailed-code check body
// must carry exactly this text.
const QString kDemoMail = QStringLiteral("demo2fa@tessaro.local");

// Parses the request's "body" string as JSON; text that is not a JSON object gives an empty
// object, so field checks then fail instead of crashing.
QJsonObject jsonBody(const QJsonObject& request) {
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
}

// The editor widget inside a form field, which is the target for focus and typed keys.
QWidget* editorOf(AppTextFormField* f) {
    return f->textField()->editor();
}

class SignInPagesTest : public PagesTest {
protected:
    // The hooks go in before the login page is shown so that the page picks them up; if the first
    // route is not a LoginPage, the assertion ends the test here.
    void SetUp() override {
        PagesTest::SetUp();
        LoginPageHooks::install(composition::signInHooks());
        shown = showLoginPage();
        login = qobject_cast<LoginPage*>(shown.root->routes().first()->page());
        ASSERT_NE(login, nullptr);
    }
    // Casts the last route's page to P; the result is null when there are no routes or another
    // type is on top, so callers use it both as a lookup and as a type check.
    template <typename P> P* top() const {
        const auto routes = shown.root->routes();
        return routes.isEmpty() ? nullptr : qobject_cast<P*>(routes.last()->page());
    }
    // The wait's result is ignored, so after a timeout this returns null and the caller's
    // ASSERT_NE reports the failure.
    template <typename P> P* waitForTop() {
        testsupport::waitUntil([&] { return top<P>() != nullptr; });
        return top<P>();
    }
    // A failed ASSERT in this void helper only returns from the helper, which is why callers wrap
    // it in ASSERT_NO_FATAL_FAILURE.
    void type(AppTextFormField* f, const QString& text) {
        ASSERT_TRUE(focus(editorOf(f)));
        typeText(editorOf(f), text);
    }
    // The page's own white app bar, with its way back to sign-in.
    static bool hasWhiteAppBar(QWidget* page) {
        // findChild takes the first app bar below the page; a null page counts as having none.
        auto* bar = page ? page->findChild<UIAppBar*>() : nullptr;
        return bar && bar->backgroundColor() == UIColor::white() && bar->backButton();
    }
    // Fills the controllers directly instead of typing, then signs in with the demo2fa account,
    // which the tests expect to need the second step; returns null if the check page never
    // appears.
    Check2faPage* signInTo2fa() {
        login->userNameController()->setText(QStringLiteral("demo2fa"));
        login->passwordController()->setText(QStringLiteral("Demo1234!"));
        click(login->loginButton());
        Check2faPage* page = waitForTop<Check2faPage>();
        EXPECT_TRUE(hasWhiteAppBar(page));
        return page;
    }

    // QPointer becomes null if the login page is deleted, so later comparisons never read a
    // dangling pointer.
    QPointer<LoginPage> login;
};

} // namespace

TEST_F(SignInPagesTest, TwoStepWithTheAuthenticatorCodeSignsIn) {
    Check2faPage* page = signInTo2fa();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(editorOf(page->codeField())->hasFocus());
    EXPECT_EQ(page->tip()->plainText(), S::current().account_2faDigitTip());
    // The trust box starts ticked, and one click must clear both the flag and the drawn state.
    EXPECT_TRUE(page->trustBox()->isChecked());
    click(page->trustBox());
    EXPECT_FALSE(page->trustDevice());
    EXPECT_FALSE(page->trustBox()->isChecked()); // shown at once, page not redrawn

    // A currently valid authenticator code for demo2fa, compared later with the code sent in the
    // check body.
    const std::optional<QString> code = sim.authenticatorCode(QStringLiteral("demo2fa"));
    ASSERT_TRUE(code.has_value());
    // The sixth digit submits without "Done".
    typeText(editorOf(page->codeField()), *code);
    // A non-empty routes list is how these tests detect a finished sign-in; on timeout the
    // collected errors are printed.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !routes.isEmpty(); }))
        << notice.errors.join("|").toStdString();
    // Six keystrokes still produce exactly one check, so none of the shorter prefixes may trigger
    // a request.
    EXPECT_EQ(requests(kCheckPath).size(), 1);
    const QJsonObject body = jsonBody(lastRequest(kCheckPath));
    EXPECT_EQ(body.value("code").toString(), *code);
    // Authenticator path: no email in the body and flag false, unlike the mailed-code test below.
    EXPECT_FALSE(body.contains("email"));
    EXPECT_EQ(body.value("flag"), QJsonValue(false));
    EXPECT_FALSE(body.value("token").toString().isEmpty());
    EXPECT_TRUE(StorageTool::cloudToken().has_value());
    EXPECT_EQ(StorageTool::cloudUsername(), std::optional<QString>("demo2fa"));
}

TEST_F(SignInPagesTest, TwoStepWithAMailedCodeCarriesTheAddressAndCountsDown) {
    // The countdown tick is set before signing in so the page's count runs every 15 ms and the
    // wait at the end finishes quickly.
    CodeCountdown::setTickMs(15);
    Check2faPage* page = signInTo2fa();
    ASSERT_NE(page, nullptr);
    // Fewer than six digits: nothing is sent, the field is in error.
    typeText(editorOf(page->codeField()), "123");
    click(page->doneButton());
    EXPECT_TRUE(requests(kCheckPath).isEmpty());
    EXPECT_EQ(page->codeField()->textField()->errorText(),
              std::optional<QString>(S::current().account_verificationCodeTip()));
    // Clears the three digits so the mailed code is later typed into an empty field rather than
    // appended.
    page->codeController()->clear();

    EXPECT_EQ(page->sendButtonText(), S::current().account_sendToEmail());
    click(page->sendButton());
    // emailMode turning true shows that the mail request was answered.
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->emailMode(); }));
    EXPECT_EQ(requestField(lastRequest(kMailPath), "email"), kDemoMail);
    EXPECT_EQ(requestField(lastRequest(kMailPath), "username"), "demo2fa");
    EXPECT_TRUE(page->sendButtonText().startsWith(S::current().account_resend() + "("));
    // With no action on the button during the count, the press below must not add a second mail
    // request.
    EXPECT_FALSE(page->sendButton()->hasAction());
    // The tip's plain text must equal the localized text with every "$$$$" removed.
    EXPECT_EQ(page->tip()->plainText(), S::current().account_2faTip(kDemoMail).remove("$$$$"));
    // Pressing during the count sends nothing.
    click(page->sendButton());
    EXPECT_EQ(requests(kMailPath).size(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->countdown() == 0; }));
    EXPECT_EQ(page->sendButtonText(), S::current().account_sendToEmail());
    EXPECT_TRUE(page->sendButton()->hasAction());

    // The code the mail request produced for this address; absent means no mail was recorded.
    const std::optional<QString> code = sim.lastMailCode(kDemoMail);
    ASSERT_TRUE(code.has_value());
    ASSERT_TRUE(focus(editorOf(page->codeField())));
    typeText(editorOf(page->codeField()), *code);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !routes.isEmpty(); }))
        << notice.errors.join("|").toStdString();
    const QJsonObject body = jsonBody(lastRequest(kCheckPath));
    EXPECT_EQ(body.value("email").toString(), kDemoMail);
    // Mailed-code path: the address is included and flag is true.
    EXPECT_EQ(body.value("flag"), QJsonValue(true));
    EXPECT_TRUE(StorageTool::cloudToken().has_value());
}

TEST_F(SignInPagesTest, AWrongTwoStepCodeShowsTheErrorAndKeepsTheCode) {
    Check2faPage* page = signInTo2fa();
    ASSERT_NE(page, nullptr);
    // value_or keeps the test running if no code is available; the check below still runs.
    const QString good = sim.authenticatorCode(QStringLiteral("demo2fa")).value_or("000000");
    // Guarantees the wrong code differs from the valid one: if the valid code is 111111, 222222 is
    // used, otherwise 111111.
    const QString wrong = good == "111111" ? QStringLiteral("222222") : QStringLiteral("111111");
    // Cleared so that only errors from this check end the wait.
    notice.clear();
    // Pasted at once: one check.
    commitText(editorOf(page->codeField()), wrong);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !notice.errors.isEmpty(); }));
    EXPECT_EQ(requests(kCheckPath).size(), 1);
    EXPECT_TRUE(routes.isEmpty());
    // After a rejected check the typed code stays in the field and the page stays on top.
    EXPECT_EQ(page->codeController()->text(), wrong);
    EXPECT_EQ(top<Check2faPage>(), page);
}

TEST_F(SignInPagesTest, LeavingTheTwoStepPageStopsItsCountdown) {
    Check2faPage* page = signInTo2fa();
    ASSERT_NE(page, nullptr);
    // Starts a mail countdown so the page is popped while the count is still running.
    click(page->sendButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->countdown() > 0; }));
    // The guard turns null once the popped page is actually destroyed.
    QPointer<Check2faPage> guard(page);
    shown.root->pop();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // Runs pending deleteLater deletions, which ordinary event handling inside a nested wait
        // can hold back.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }));
    EXPECT_EQ(top<LoginPage>(), login);
}

TEST_F(SignInPagesTest, PasswordResetMailsTheTrimmedAddressAndLeadsBackToSignIn) {
    click(login->forgetPasswordLink());
    ResetPwdPage* page = waitForTop<ResetPwdPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(hasWhiteAppBar(page));
    // Sending is disabled while the address field is empty.
    EXPECT_FALSE(page->sendButton()->hasAction());
    ASSERT_NO_FATAL_FAILURE(type(page->emailField(), " demo@tessaro.local"));
    EXPECT_TRUE(page->sendButton()->hasAction());
    // Checked as typed: the leading blank is refused.
    click(page->sendButton());
    EXPECT_TRUE(requests(kResetPath).isEmpty());
    EXPECT_TRUE(page->emailField()->textField()->hasError());

    // The field first holds a trailing blank, then the bare address; only the final text matters
    // for the send.
    page->emailController()->setText(QStringLiteral("demo@tessaro.local "));
    page->emailController()->setText(QStringLiteral("demo@tessaro.local"));
    click(page->sendButton());
    OpenEmailPage* sent = waitForTop<OpenEmailPage>();
    ASSERT_NE(sent, nullptr);
    // The request, the page's stored address and the highlighted second tip span all carry the
    // same address.
    EXPECT_EQ(requestField(lastRequest(kResetPath), "email"), "demo@tessaro.local");
    EXPECT_EQ(sent->email(), "demo@tessaro.local");
    ASSERT_GE(sent->tip()->tips().size(), 2);
    EXPECT_EQ(sent->tip()->tips().at(1).text, "demo@tessaro.local"); // highlighted
    EXPECT_EQ(shown.root->routes().size(), 2);                       // the reset page was replaced
    click(sent->backButton());
    // Going back from the sent page leaves only the login route.
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown.root->routes().size() == 1; }));
    EXPECT_EQ(top<LoginPage>(), login);
}

TEST_F(SignInPagesTest, PasswordResetOfAnUnknownAddressShowsTheError) {
    click(login->forgetPasswordLink());
    ResetPwdPage* page = waitForTop<ResetPwdPage>();
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(type(page->emailField(), "nobody@tessaro.local"));
    // Cleared so that only the reset request's error ends the wait.
    notice.clear();
    click(page->sendButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !notice.errors.isEmpty(); }));
    EXPECT_EQ(requests(kResetPath).size(), 1);
    EXPECT_EQ(top<ResetPwdPage>(), page);
    // A failed reset keeps the typed address and stays on the reset page.
    EXPECT_EQ(page->emailController()->text(), "nobody@tessaro.local");
}

TEST_F(SignInPagesTest, RegistrationRulesJudgeEachLine) {
    using R = RegistRule;
    struct Case {
        QString text;
        QList<R> name, password;
    };
    // Each row gives the three results per list for one text: empty text leaves every line
    // neutral, "us er01" fails the third line of both lists, and only "abcdefgh12" passes all six.
    const Case cases[] = {
        {"", {R::neutral, R::neutral, R::neutral}, {R::neutral, R::neutral, R::neutral}},
        {"ab", {R::fail, R::pass, R::pass}, {R::fail, R::fail, R::pass}},
        {"user_01", {R::pass, R::pass, R::pass}, {R::fail, R::pass, R::pass}},
        {"_user01", {R::pass, R::fail, R::pass}, {R::fail, R::pass, R::pass}},
        {"us er01", {R::pass, R::pass, R::fail}, {R::fail, R::pass, R::fail}},
        {"abcdefghij", {R::pass, R::pass, R::pass}, {R::pass, R::fail, R::pass}},
        {"abcdefgh12", {R::pass, R::pass, R::pass}, {R::pass, R::pass, R::pass}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(RegistPage::usernameRules(c.text), c.name);
        EXPECT_EQ(RegistPage::passwordRules(c.text), c.password);
    }
    // The password symbol list must hold exactly 28 characters.
    EXPECT_EQ(passwordrules::listedSymbols().size(), 28);
}

// The rule lists in both languages, as a user sees them while typing: every
// line whole in its own box, one under the other, the symbol list unbroken.
TEST_F(SignInPagesTest, RegistrationRuleLinesShowWholeOneUnderAnother) {
    // The destructor reloads English on any exit from the test, including an ASSERT that returns
    // early, so later tests see the default language.
    struct English {
        ~English() { S::load(QStringLiteral("en")); }
    } restore;
    // The release channel is saved before the registration page opens so the page is built for
    // that channel.
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(int(ChannelType::release)));
    for (const char* lang : {"en", "zh"}) {
        SCOPED_TRACE(lang);
        S::load(QString::fromLatin1(lang));
        // Calls the register hook directly instead of clicking the sign-up tip.
        LoginPageHooks::current().registerHandler(login, {});
        RegistPage* page = waitForTop<RegistPage>();
        ASSERT_NE(page, nullptr);
        const struct {
            AppTextFormField* field;
            RegistRuleList* rules;
            QString typed;
        } lists[] = {
            {page->usernameField(), page->usernameRuleList(), QStringLiteral("ab")},
            {page->passwordField(), page->passwordRuleList(), QStringLiteral("abcdefghij")}};
        for (const auto& l : lists) {
            type(l.field, l.typed);
            ASSERT_TRUE(testsupport::waitUntil([&] { return l.rules->isVisible(); }));
            // Once the layout has settled (a scroll bar may come and narrow it).
            testsupport::waitUntil(
                [&] { return layoutcheck::clippedTexts(shown.window.get()).isEmpty(); });
            // No text in the window may be clipped once the wait has run, whether or not it timed
            // out.
            EXPECT_EQ(layoutcheck::clippedTexts(shown.window.get()), QStringList());
            int bottom = 0;
            for (UIText* line : l.rules->lines()) {
                // Each rule line must be tall enough for what it draws: two drawn lines need a
                // height of at least floor(2 * 14 * 1.3) = 36.
                const int drawn = int(line->visibleLines(line->width()).size());
                EXPECT_GE(line->height(), qFloor(drawn * 14 * 1.3)) << line->text().toStdString();
                EXPECT_GE(line->y(), bottom) << line->text().toStdString();
                // bottom carries the previous line's lower edge, so each line must start at or
                // below it and never overlap.
                bottom = line->y() + line->height();
            }
        }
        // The allowed-characters line keeps its symbols together on one line.
        UIText* chars = page->passwordRuleList()->lines().last();
        const QStringList drawn = chars->visibleLines(chars->width());
        EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](QString line) {
            // Removes U+2060 word joiners so the whole symbol list must appear unbroken within one
            // drawn line.
            return line.remove(QChar(0x2060)).contains(passwordrules::listedSymbols());
        })) << drawn.join('|').toStdString();
        // Returns to the login page so the next language starts from the same state.
        UIRouter::pop(page);
        ASSERT_TRUE(testsupport::waitUntil([this] { return top<LoginPage>() != nullptr; }));
    }
}

// Send Code pressed while the rule list under the user name shows: the
// press takes the focus away and the list goes, but only once the click is
// over, so the release lands on the button and the code is mailed.
TEST_F(SignInPagesTest, SendCodePressedUnderTheRulesLands) {
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(int(ChannelType::release)));
    // The email is set directly and the username typed, so the username rule list is showing when
    // the button is pressed.
    LoginPageHooks::current().registerHandler(login, {});
    RegistPage* page = waitForTop<RegistPage>();
    ASSERT_NE(page, nullptr);
    page->emailField()->controller()->setText(QStringLiteral("new@tessaro.local"));
    type(page->usernameField(), "ab");
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->usernameRuleList()->isVisible(); }));
    // humanClick is used here instead of click, so that the press and release arrive as separate
    // steps around the list closing.
    humanClick(page->sendButton());
    // Success is the sign-up code request being recorded.
    EXPECT_TRUE(testsupport::waitUntil([this] { return !requests(kSignUpCodePath).isEmpty(); }));
}

TEST_F(SignInPagesTest, RegistrationValidatesAndNeedsTheTerms) {
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(int(ChannelType::release)));
    click(login->signUpTip());
    RegistPage* page = waitForTop<RegistPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(hasWhiteAppBar(page));
    // Outside the Chinese channels the region can be picked.
    ASSERT_NE(page->regionRow(), nullptr);
    // The region defaults to "jp" in this channel.
    EXPECT_EQ(page->selectedRegion(), "jp");
    const QImage rowImage =
        page->regionRow()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The grabbed row must hold over 100 pixels near the frame grey D9D9D9.
    EXPECT_GT(countColour(rowImage, QColor(0xD9, 0xD9, 0xD9), 12), 100); // the frame
    click(page->regionRow());
    UIPopupMenuItem* america = nullptr;
    // Looks for the menu item whose value is "us" among all widgets under the root; the wait ends
    // once the popup has built it.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (auto* item : shown.root->findChildren<UIPopupMenuItem*>())
            if (item->value() == QVariant(QStringLiteral("us")))
                america = item;
        return america != nullptr;
    }));
    click(america);
    EXPECT_EQ(page->selectedRegion(), "us");
    // Sign-up stays disabled while the form is empty and becomes active as soon as the username
    // has text.
    EXPECT_FALSE(page->signUpButton()->hasAction());

    ASSERT_NO_FATAL_FAILURE(type(page->usernameField(), "ab"));
    EXPECT_TRUE(page->signUpButton()->hasAction());
    // The username's visible error is the rule list widget itself, not an error text.
    EXPECT_EQ(page->usernameField()->textField()->shownError(), page->usernameRuleList());
    const QList<UIText*> lines = page->usernameRuleList()->lines();
    // "ab" fails the first username rule and passes the second, so those two lines are drawn in
    // different colours.
    EXPECT_EQ(lines[0]->effectiveColor(), QColor(0xE0, 0x4C, 0x7E));
    EXPECT_EQ(lines[1]->effectiveColor(), QColor(0x36, 0xA6, 0xB3));

    // "Send Code" with a bad address: nothing sent, the focus goes there.
    click(page->sendButton());
    EXPECT_TRUE(requests(kSignUpCodePath).isEmpty());
    EXPECT_TRUE(editorOf(page->emailField())->hasFocus());

    ASSERT_NO_FATAL_FAILURE(type(page->passwordField(), "Newpass1234"));
    // The confirmation differs by one character, so only the mismatch error is expected on that
    // field.
    ASSERT_NO_FATAL_FAILURE(type(page->confirmField(), "Newpass12345"));
    click(page->signUpButton());
    EXPECT_FALSE(page->formState()->errors().isEmpty());
    EXPECT_EQ(page->confirmField()->textField()->errorText(),
              std::optional<QString>(S::current().account_passwordNotMatch()));
    EXPECT_TRUE(page->usernameField()->textField()->hasError());
    EXPECT_TRUE(page->emailField()->textField()->hasError());
    EXPECT_TRUE(requests(kRegisterPath).isEmpty());
    // Validation fails before the terms step, so no terms dialog is opened.
    EXPECT_EQ(shown.root->findChild<AppTermsDialog*>(), nullptr);
}

TEST_F(SignInPagesTest, RegistrationWithAMailedCodeSignsInAfterAgreeing) {
    CodeCountdown::setTickMs(100);
    // The cnrelease channel hides the region row, yet the register body below still sends "jp".
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(int(ChannelType::cnrelease)));
    click(login->signUpTip());
    RegistPage* page = waitForTop<RegistPage>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->regionRow(), nullptr); // hidden in the Chinese channels
    QStringList shownTexts;                // the button after every tick
    auto* countdown = page->findChild<CodeCountdown*>();
    ASSERT_NE(countdown, nullptr);
    // Records the send button's text after each tick, with the page as the connection's context
    // object.
    QObject::connect(countdown, &CodeCountdown::ticked, page,
                     [&] { shownTexts << page->sendButtonText(); });
    const QString mail = QStringLiteral("newbie@tessaro.local");
    ASSERT_NO_FATAL_FAILURE(type(page->usernameField(), "newbie_1"));
    ASSERT_NO_FATAL_FAILURE(type(page->passwordField(), "Newpass1234"));
    ASSERT_NO_FATAL_FAILURE(type(page->confirmField(), "Newpass1234"));
    // A trailing blank is typed; the code request must carry the trimmed address.
    ASSERT_NO_FATAL_FAILURE(type(page->emailField(), mail + " "));
    // No tick can come before the first look, however slow the run.
    CodeCountdown::setTickMs(3600000);
    click(page->sendButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->countdown() > 0; }));
    EXPECT_EQ(requestField(lastRequest(kSignUpCodePath), "email"), mail); // trimmed
    ASSERT_TRUE(sim.lastMailCode(mail).has_value());
    // Not drawn until the first tick.
    EXPECT_TRUE(shownTexts.isEmpty());
    // Before any tick the button still shows the send label, even though the count has started.
    EXPECT_EQ(page->sendButtonText(), S::current().account_registerSendCode());
    // The same count again, now ticking fast.
    CodeCountdown::setTickMs(100);
    // Restarts the count at the fast tick so all its steps can be observed.
    countdown->start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !shownTexts.isEmpty(); }));
    EXPECT_FALSE(page->sendButton()->hasAction());
    // Sixty 100 ms ticks take about six seconds, well within the 20 s limit.
    ASSERT_TRUE(testsupport::waitUntil([&] { return page->countdown() == 0; }, 20000));
    // Worked sequence: entry 0 shows "59s", entry 58 shows "1s", and entry 59 shows the send label
    // again, which makes 60 entries.
    ASSERT_EQ(shownTexts.size(), 60);
    EXPECT_EQ(shownTexts.first(), "59s");
    EXPECT_EQ(shownTexts.at(58), "1s");
    EXPECT_EQ(shownTexts.last(), S::current().account_registerSendCode());
    EXPECT_TRUE(page->sendButton()->hasAction());

    // Sets the address again without the typed trailing blank before the code is entered.
    page->emailField()->controller()->setText(mail);
    ASSERT_NO_FATAL_FAILURE(type(page->codeField(), *sim.lastMailCode(mail)));
    // Terms not ticked: the dialog, and no request.
    click(page->signUpButton());
    AppTermsDialog* dialog = nullptr;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return (dialog = shown.root->findChild<AppTermsDialog*>()) != nullptr; }));
    EXPECT_TRUE(requests(kRegisterPath).isEmpty());
    // The dialog's buttons are found by object name.
    auto* disagree = dialog->findChild<UIButton*>(QStringLiteral("RegistDisagree"));
    ASSERT_NE(disagree, nullptr);
    click(disagree);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return shown.root->findChild<AppTermsDialog*>() == nullptr; }));
    // Disagreeing closes the dialog, leaves the box unticked and sends nothing.
    EXPECT_FALSE(page->agreed());

    click(page->signUpButton());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return (dialog = shown.root->findChild<AppTermsDialog*>()) != nullptr; }));
    auto* agree = dialog->findChild<UIButton*>(QStringLiteral("RegistAgree"));
    ASSERT_NE(agree, nullptr);
    click(agree);
    // "Agree" ticks the box and registers, then the sign-in page signs in.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !routes.isEmpty(); }))
        << notice.errors.join("|").toStdString();
    EXPECT_TRUE(page->termsRow()->isChecked());
    const QJsonObject body = jsonBody(lastRequest(kRegisterPath));
    EXPECT_EQ(body.value("name").toString(), "newbie_1");
    EXPECT_EQ(body.value("email").toString(), mail);
    EXPECT_EQ(body.value("region").toString(), "jp");
    // Both password fields are sent encoded; the fixture's decrypt must give back the typed
    // password.
    EXPECT_EQ(decrypt(body.value("password").toString()), "Newpass1234");
    EXPECT_EQ(decrypt(body.value("rePassword").toString()), "Newpass1234");
    EXPECT_EQ(StorageTool::cloudUsername(), std::optional<QString>("newbie_1"));
}

TEST_F(SignInPagesTest, TermsRowTicksAndOpensTheDocuments) {
    QList<QUrl> opened;
    // The opener hook records every URL and reports success, so the test sees each link that the
    // row opens.
    UrlLaunchHooks::install({.opener = [&](const QUrl& u) {
        opened << u;
        return true;
    }});
    QList<bool> changes;
    for (const char* locale : {"en", "zh"}) {
        SCOPED_TRACE(locale);
        AppLocalizationDelegate::load(QString::fromLatin1(locale));
        opened.clear();
        changes.clear();
        // Built unticked, with a callback that records every value change, so clicking a link can
        // be told apart from ticking the box.
        auto* row = new CheckTermView(false, [&](bool v) { changes << v; });
        row->resize(352, 40);
        // Parented to the window to be shown, and deleted explicitly at the end of each language
        // pass.
        row->setParent(shown.window.get());
        row->show();
        QCoreApplication::processEvents();
        click(row->checkbox());
        EXPECT_EQ(changes, QList<bool>{true});
        EXPECT_TRUE(row->isChecked());

        AppRichTip* tip = row->tip();
        // Clicks the centre of every active span in the tip.
        for (int i = 0; i < tip->tips().size(); ++i) {
            if (tip->tips().at(i).isActive())
                click(tip, tip->spanRect(i).center().toPoint());
        }
        // Each language must have exactly two active spans: the privacy policy first, then the
        // terms of service.
        ASSERT_EQ(opened.size(), 2);
        EXPECT_EQ(opened.at(0), QUrl(AppLink::privacyPolicy()));
        EXPECT_EQ(opened.at(1), QUrl(AppLink::termsOfServiceUrl()));
        EXPECT_EQ(changes.size(), 1); // the phrases leave the box alone
        // setValue clears the box, and the shown state follows.
        row->setValue(false);
        EXPECT_FALSE(row->isChecked());
        delete row;
    }
    // English is reloaded so that the link checks below and later tests run in the default
    // language.
    AppLocalizationDelegate::load(QStringLiteral("en"));
    // Only the localized terms phrase is accepted as a term link; any other text returns false.
    EXPECT_TRUE(CheckTermView::openTermLink(S::current().account_termOfService()));
    EXPECT_FALSE(CheckTermView::openTermLink(QStringLiteral("other")));
}
