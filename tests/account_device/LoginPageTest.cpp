/*
 * Drives the sign-in page with keyboard and mouse against the simulated cloud. Cases check what is
 * prefilled from storage, what reaches the login path, and what is stored afterwards. open() shows
 * the page as the first route of a fresh window kept in shown, so a case that opens it several
 * times resets shown.window between rounds. A successful sign-in appears as a true entry in
 * routes, and failures leave routes empty. Two-step and registration hooks are installed as
 * lambdas that record the context or finish the flow.
 */
#include "account/LoginPage.h"

#include "account/AppCheckbox.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/StorageTool.h"
#include "l10n/S.h"
#include "state/CloudProvider.h"
#include "tests/account_device/PagesTestEnv.h"
#include "tests/support/TestSupport.h"
#include "uikit/form/AppForm.h"
#include "uikit/form/AppTextFormField.h"
#include "uikit/inputs/UITextController.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/widgets/UIButton.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace pagestest;

namespace {

// The simulator path that every sign-in attempt is counted and read from.
const QString kLoginPath = QStringLiteral("/cloud-basic/cloud/v2/auth/login");

class LoginPageTest : public PagesTest {
protected:
    LoginPage* open() {
        shown = showLoginPage();
        // The page is taken from the first route on the root navigator.
        auto* page = qobject_cast<LoginPage*>(shown.root->routes().first()->page());
        EXPECT_NE(page, nullptr);
        return page;
    }
    // Key and focus helpers act on the inner editor widget, not on the form field that wraps it.
    static QWidget* nameEditor(LoginPage* p) { return p->userNameField()->textField()->editor(); }
    static QWidget* pwdEditor(LoginPage* p) { return p->passwordField()->textField()->editor(); }

    // Types both fields through the keyboard; Tab moves to the password.
    void typeCredentials(LoginPage* page, const QString& name, const QString& password) {
        // focus() reports whether the editor really took focus, so a failure stops the helper.
        ASSERT_TRUE(focus(nameEditor(page)));
        typeText(nameEditor(page), name);
        pressKey(nameEditor(page), Qt::Key_Tab);
        // Tab from the name field must land in the password editor, or the password would be typed
        // in the wrong place.
        ASSERT_TRUE(pwdEditor(page)->hasFocus());
        typeText(pwdEditor(page), password);
    }
    // Both the request count and the number of closed loading indicators must reach count, so the
    // reply has been handled and not only sent.
    bool waitForLoginReply(int count = 1) {
        return testsupport::waitUntil([&] { return requests(kLoginPath).size() >= count; }) &&
               testsupport::waitUntil([&] { return notice.loadingClosed >= count; });
    }
};

} // namespace

TEST_F(LoginPageTest, FieldsAndBoxFollowTheStoredNameAndPassword) {
    struct Case {
        std::optional<QString> name, password;
        QString shownName, shownPassword;
        bool ticked;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "", "", false},
        {"demo", std::nullopt, "demo", "", false},
        {"demo", " Demo1234! ", "demo", " Demo1234! ", true},
    };
    for (const Case& c : cases) {
        // Passing nullopt clears the stored value; in the first case that leaves both fields
        // empty.
        ASSERT_TRUE(StorageTool::saveCloudUsername(c.name));
        ASSERT_TRUE(StorageTool::saveCloudPwd(c.password));
        // Built directly rather than shown, since the prefill is checked right after construction.
        LoginPage page;
        SCOPED_TRACE(c.shownName.toStdString() + "/" + c.shownPassword.toStdString());
        EXPECT_EQ(page.userNameController()->text(), c.shownName);
        EXPECT_EQ(page.passwordController()->text(), c.shownPassword);
        // The box is ticked only when a password was stored; a stored name alone leaves it clear.
        EXPECT_EQ(page.rememberPwd(), c.ticked);
        EXPECT_EQ(page.rememberBox()->isChecked(), c.ticked);
        // A prefilled field counts as changed by the user.
        EXPECT_EQ(page.userNameField()->hasInteracted(), !c.shownName.isEmpty());
    }
}

TEST_F(LoginPageTest, SignInStoresTokenNameAndOnlyARememberedPassword) {
    for (const bool remember : {false, true}) {
        SCOPED_TRACE(remember ? "remember" : "forget");
        // Each round clears the stored credentials, the token, routes and the simulator's request
        // log, so lastRequest and routes reflect only this round.
        ASSERT_TRUE(StorageTool::saveCloudPwd(std::nullopt));
        ASSERT_TRUE(StorageTool::saveCloudUsername(std::nullopt));
        AppGlobalData::cloudToken() = QString();
        routes.clear();
        control->del(QStringLiteral("/__sim/requests"));
        LoginPage* page = open();
        // Blanks around both values check that the request is trimmed while storage keeps the
        // password as typed.
        ASSERT_NO_FATAL_FAILURE(typeCredentials(page, "  demo ", " Demo1234! "));
        if (remember) {
            click(page->rememberBox());
            EXPECT_TRUE(page->rememberPwd());
        }
        // Enter in the password field submits.
        pressKey(pwdEditor(page), Qt::Key_Return);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !routes.isEmpty(); }))
            << requests(kLoginPath).size() << " " << notice.errors.join("|").toStdString();
        EXPECT_EQ(routes, QList<bool>{true});

        const QJsonObject sent = lastRequest(kLoginPath);
        // The sent name and the decrypted password both arrive without their surrounding blanks.
        EXPECT_EQ(requestField(sent, "name"), "demo");
        EXPECT_EQ(decrypt(requestField(sent, "password")), "Demo1234!");

        // The provider's flag follows the box as it was at submit.
        EXPECT_EQ(CloudProvider::provider().isRememberPwd(), remember);
        const std::optional<QString> token = StorageTool::cloudToken();
        ASSERT_TRUE(token.has_value());
        EXPECT_FALSE(token->isEmpty());
        EXPECT_EQ(AppGlobalData::cloudToken(), token);
        EXPECT_EQ(StorageTool::cloudUsername(), std::optional<QString>("demo"));
        // Stored as typed, blanks included.
        EXPECT_EQ(StorageTool::cloudPwd(),
                  remember ? std::optional<QString>(" Demo1234! ") : std::nullopt);
        // Destroys this round's window before the next open().
        shown.window.reset();
    }
}

TEST_F(LoginPageTest, ClearingTheBoxRemovesTheRememberedPassword) {
    ASSERT_TRUE(StorageTool::saveCloudUsername(QStringLiteral("demo")));
    ASSERT_TRUE(StorageTool::saveCloudPwd(QStringLiteral("Demo1234!")));
    LoginPage* page = open();
    // A stored name and password tick the box at construction.
    ASSERT_TRUE(page->rememberBox()->isChecked());
    click(page->rememberBox());
    EXPECT_FALSE(page->rememberBox()->isChecked());
    // Submits with the prefilled fields after the box was cleared.
    click(page->loginButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !routes.isEmpty(); }));
    EXPECT_EQ(StorageTool::cloudPwd(), std::nullopt);
    EXPECT_EQ(StorageTool::cloudUsername(), std::optional<QString>("demo"));
}

// Tab, Shift+Backtab and Return all move from the name field to the password field, and none of
// them sends a request.
TEST_F(LoginPageTest, KeysInTheUserNameFieldMoveToThePassword) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    for (const Case& c :
         {Case{Qt::Key_Tab, Qt::NoModifier}, Case{Qt::Key_Backtab, Qt::ShiftModifier},
          Case{Qt::Key_Return, Qt::NoModifier}}) {
        LoginPage* page = open();
        ASSERT_TRUE(focus(nameEditor(page)));
        typeText(nameEditor(page), "demo");
        pressKey(nameEditor(page), c.key, c.mods);
        EXPECT_TRUE(pwdEditor(page)->hasFocus()) << int(c.key);
        EXPECT_EQ(page->userNameController()->text(), "demo");
        shown.window.reset();
    }
    // Return in the name field only moves the focus; the login path stays untouched across all
    // three rounds.
    EXPECT_TRUE(requests(kLoginPath).isEmpty());
}

TEST_F(LoginPageTest, TabWalksTheFormInReadingOrderAndEnterOnLogInSignsInOnce) {
    LoginPage* page = open();
    ASSERT_TRUE(focus(nameEditor(page)));
    // The eye is there while the password field has the focus: the stop
    // after its editor.
    const QList<std::function<QWidget*()>> want{
        [&] { return pwdEditor(page); },
        [&]() -> QWidget* { return page->passwordField()->textField()->suffixButton(); },
        [&] { return page->loginButton(); }, [&] { return page->rememberBox(); },
        [&] { return page->forgetPasswordLink(); }};
    // Each Tab press must land on the next expected stop, which must exist at that moment.
    for (int i = 0; i < want.size(); ++i) {
        pressKey(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_NE(want[i](), nullptr) << "stop " << i;
        EXPECT_EQ(QApplication::focusWidget(), want[i]()) << "stop " << i;
    }
    pressKey(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    pressKey(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    // Two Shift+Backtab presses from the forgotten-password link step back over the remember box
    // to the login button.
    ASSERT_EQ(QApplication::focusWidget(), page->loginButton());

    ASSERT_TRUE(focus(nameEditor(page)));
    typeText(nameEditor(page), "demo");
    ASSERT_TRUE(focus(pwdEditor(page)));
    typeText(pwdEditor(page), "Demo1234!");
    ASSERT_TRUE(focus(page->loginButton()));
    // Return on the focused login button submits, and only once, as the count below checks.
    pressKey(page->loginButton(), Qt::Key_Return);
    ASSERT_TRUE(waitForLoginReply());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !routes.isEmpty(); }));
    EXPECT_EQ(requests(kLoginPath).size(), 1);
}

// Submitting with both fields empty sends nothing and puts each field into its error state.
TEST_F(LoginPageTest, EmptyFieldsSendNothingAndShowTheirErrorState) {
    LoginPage* page = open();
    click(page->loginButton());
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests(kLoginPath).isEmpty());
    EXPECT_EQ(page->userNameField()->errorText(),
              std::optional<QString>(S::current().account_usernameOrEmailTip()));
    EXPECT_EQ(page->passwordField()->errorText(),
              std::optional<QString>(S::current().account_passwordTip()));
    // One form error per empty field.
    EXPECT_EQ(page->formState()->errors().size(), 2);
}

// Blanks pass the empty-field check but are trimmed to an empty name, and the sign-in does not
// succeed.
TEST_F(LoginPageTest, ABlankUserNamePassesAndIsSentEmpty) {
    LoginPage* page = open();
    ASSERT_NO_FATAL_FAILURE(typeCredentials(page, "   ", "Demo1234!"));
    click(page->loginButton());
    ASSERT_TRUE(waitForLoginReply());
    EXPECT_EQ(requestField(lastRequest(kLoginPath), "name"), "");
    EXPECT_TRUE(routes.isEmpty());
}

TEST_F(LoginPageTest, AWrongPasswordKeepsTheInputAndSignsNothingIn) {
    LoginPage* page = open();
    ASSERT_NO_FATAL_FAILURE(typeCredentials(page, "demo", "wrong-pass"));
    click(page->loginButton());
    ASSERT_TRUE(waitForLoginReply());
    // The failure is reported by the cloud client, and the typed values stay in the fields.
    EXPECT_FALSE(notice.errors.isEmpty()); // the cloud client's toast
    EXPECT_TRUE(routes.isEmpty());
    EXPECT_EQ(StorageTool::cloudToken(), std::nullopt);
    EXPECT_EQ(page->userNameController()->text(), "demo");
    EXPECT_EQ(page->passwordController()->text(), "wrong-pass");
}

TEST_F(LoginPageTest, TwoStepHookGetsTheReplyAndFinishesUnderTheAccountName) {
    std::optional<LoginTwoStepInfo> step;
    QWidget* context = nullptr;
    LoginPageHooks::install({.twoStepHandler = [&](QWidget* ctx, const LoginTwoStepInfo& s) {
        context = ctx;
        step = s;
    }});
    LoginPage* page = open();
    // The typed address carries blanks and upper case; the expected values below are its trimmed,
    // lower-case forms.
    ASSERT_NO_FATAL_FAILURE(typeCredentials(page, " DEMO2FA@tessaro.local ", "Demo1234!"));
    click(page->loginButton());
    ASSERT_TRUE(testsupport::waitUntil([&] { return step.has_value(); }));
    // The handler receives the page itself as its context.
    EXPECT_EQ(context, page);
    EXPECT_EQ(step->email, "demo2fa@tessaro.local");
    EXPECT_EQ(step->username, "demo2fa");
    EXPECT_FALSE(step->info.isEmpty());

    ASSERT_TRUE(step->onVerified);
    // Finishing the second step with a token signs in and stores that token with the account's
    // name.
    step->onVerified(QStringLiteral("final-token"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !routes.isEmpty(); }));
    EXPECT_EQ(StorageTool::cloudToken(), std::optional<QString>("final-token"));
    EXPECT_EQ(StorageTool::cloudUsername(), std::optional<QString>("demo2fa"));
}

// twoStepInfo reads info from the reply body and email and username from msg parsed as a JSON
// object.
TEST_F(LoginPageTest, TwoStepValuesAreReadFromBodyAndMessage) {
    struct Case {
        const char* name;
        ReplyBody body;
        QString msg;
        QString info, email, username;
    };
    // Wraps a JSON object as a reply body.
    const auto envelope = [](const QJsonObject& o) { return ReplyBody::fromJson(o); };
    // Each value is kept only if it is a string; a non-text value, a message that is not an
    // object, or a body that is not JSON yields empty strings.
    const Case cases[] = {
        {"all present", envelope({{"code", -2010}, {"msg", "x"}, {"info", "tmp"}}),
         R"({"email":"a@b.c","username":"ann"})", "tmp", "a@b.c", "ann"},
        {"message not JSON", envelope({{"code", -2010}, {"info", "tmp"}}), "2FA Is Enabled.", "tmp",
         "", ""},
        {"message not an object", envelope({{"info", "tmp"}}), "[1,2]", "tmp", "", ""},
        {"field not text", envelope({{"info", "tmp"}}), R"({"email":5,"username":"ann"})", "tmp",
         "", "ann"},
        {"info not text", envelope({{"info", 12}}), R"({"email":"a@b.c"})", "", "a@b.c", ""},
        {"no info", envelope({{"code", -2010}}), "{}", "", "", ""},
        {"body not JSON", ReplyBody::fromText("<html>"), "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BaseResponseCore reply;
        // Every case carries the two-step code, so only the body and the message vary.
        reply.code = LoginPage::kTwoStepCode;
        reply.msg = c.msg;
        reply.response = HttpReply{200, QUrl(), "application/json", c.body};
        const LoginTwoStepInfo got = LoginPage::twoStepInfo(reply);
        EXPECT_EQ(got.info, c.info);
        EXPECT_EQ(got.email, c.email);
        EXPECT_EQ(got.username, c.username);
    }
}

// Both fields filter committed text and cap their length at 32.
TEST_F(LoginPageTest, NameAndPasswordDropIdeographsAndStopAt32) {
    LoginPage* page = open();
    for (QWidget* editor : {nameEditor(page), pwdEditor(page)}) {
        ASSERT_TRUE(focus(editor));
        commitText(editor, QStringLiteral("ab\u4E2D\u6587cd\u3002"));
        typeText(editor, QString(40, QLatin1Char('x')));
    }
    // 5 surviving characters plus 40 typed x's, capped at 32, leaves 27 x's.
    const QString expected = QStringLiteral("abcd\u3002") + QString(27, QLatin1Char('x'));
    EXPECT_EQ(page->userNameController()->text(), expected);
    EXPECT_EQ(page->passwordController()->text(), expected);
}

TEST_F(LoginPageTest, PasswordEyeShowsAndHidesTheText) {
    LoginPage* page = open();
    AppTextField* field = page->passwordField()->textField();
    // The password field shows no suffix until it has focus.
    EXPECT_EQ(field->suffix(), AppTextField::Suffix::none);
    ASSERT_TRUE(focus(pwdEditor(page)));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return field->suffix() == AppTextField::Suffix::eye; }, 2000));
    EXPECT_TRUE(field->isObscured());
    // Clicking the eye reveals the text while keeping the focus in the editor.
    click(field->suffixButton());
    EXPECT_TRUE(pwdEditor(page)->hasFocus());
    EXPECT_FALSE(field->isObscured());
    // The user-name field offers the clear button instead.
    ASSERT_TRUE(focus(nameEditor(page)));
    typeText(nameEditor(page), "demo");
    AppTextField* name = page->userNameField()->textField();
    // The clear button appears once the name field has text, and clicking it empties the field.
    ASSERT_EQ(name->suffix(), AppTextField::Suffix::clear);
    click(name->suffixButton());
    EXPECT_EQ(page->userNameController()->text(), "");
}

TEST_F(LoginPageTest, RegisteringSignsInAtOnceWithTheNewAccount) {
    QWidget* context = nullptr;
    LoginPageHooks::install(
        {.registerHandler = [&](QWidget* ctx, LoginPage::RegisteredAction done) {
            context = ctx;
            done(QStringLiteral("demo"), QStringLiteral("Demo1234!"));
        }});
    LoginPage* page = open();
    click(page->signUpTip());
    EXPECT_EQ(context, page);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !routes.isEmpty(); }));
    EXPECT_EQ(page->userNameController()->text(), "demo");
    EXPECT_EQ(StorageTool::cloudUsername(), std::optional<QString>("demo"));
}
