// The accessor S: exact texts, arguments inserted literally, both languages.
#include "l10n/MessageLookup.h"
#include "l10n/MessagesAll.h"
#include "l10n/S.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// One expected text: a label for failure output, a deferred call to the accessor, and the expected
// UTF-8 bytes, so a no-break space (C2 A0) can never pass as a plain space.
struct ExactText {
    const char* name;
    std::function<QString()> read;
    QByteArray utf8;
};

} // namespace

// Loads the English catalog and checks each listed text byte for byte, so the catalog's no-break
// spaces, typographic quotes, stray typos and marker runs must stay exactly as they are.
TEST(Accessor, EnglishTextsAreByteExact) {
    S::load(QStringLiteral("en"));
    // The lambdas capture this reference, so each row reads from the catalog loaded just above
    // when the loop calls it.
    const S& s = S::current();
    // The last row also checks that an argument such as "~!@" lands mid-sentence with the
    // surrounding text untouched.
    const QList<ExactText> rows{
        // no-break spaces
        {"account_registerEmailTip", [&] { return s.account_registerEmailTip(); },
         "Email is\xC2\xA0incorrect."},
        {"account_registerTermsServiceTip", [&] { return s.account_registerTermsServiceTip(); },
         "By continuing, you agree to our $$$$Terms of Service$$$$ and \xC2\xA0$$$$Privacy "
         "Policy$$$$."},
        {"account_changeEmailTip", [&] { return s.account_changeEmailTip(); },
         "To ensure account security, we need to verify your email. If the email is not "
         "accessible, please $$$$contact\xC2\xA0technical support$$$$ for a change."},
        {"error_verifyCodeExpiredTip", [&] { return s.error_verifyCodeExpiredTip(); },
         "Verify code has\xC2\xA0"
         "expired"},
        // typos kept as they are
        {"error_cancel", [&] { return s.error_cancel(); }, "Reguest cancel"},
        {"error_emailNotRegisteredTip", [&] { return s.error_emailNotRegisteredTip(); },
         "Emial not registered"},
        {"account_reminder1", [&] { return s.account_reminder1(); },
         "Please carefully read the important reminders below before proceeding with the account "
         "cancellation. Critical Reminder, this action is irreversible. Proceed with caution.ble"},
        // typographic quotes and apostrophes
        {"account_registerUsernameTip3", [&] { return s.account_registerUsernameTip3(); },
         "Must only include numbers, letters, \xE2\x80\x9C_\xE2\x80\x9D , "
         "\xE2\x80\x9C.\xE2\x80\x9D "
         "and \xE2\x80\x9C-\xE2\x80\x9D"},
        {"account_startTitle", [&] { return s.account_startTitle(); },
         "Let\xE2\x80\x99s start using your Tessaro device."},
        {"bind_errorMsg", [&] { return s.bind_errorMsg(); },
         "Please check the device status, make sure its\xE2\x80\x99 opened and connected to the "
         "same router with your phone."},
        // markers, punctuation, spacing
        {"account_signUpTip", [&] { return s.account_signUpTip(); },
         "Don't have an account yet? $$$$Sign Up Now$$$$ !"},
        {"account_orSignUp", [&] { return s.account_orSignUp(); }, "$$$$or Sign Up$$$$"},
        {"bind_autoTip", [&] { return s.bind_autoTip(); },
         "Please Make sure your device has all plugged, and your KVM and the current client are "
         "on the same network, $$$$check instruction$$$$"},
        {"bind_noDeviceAaddManually", [&] { return s.bind_noDeviceAaddManually(); },
         "Add Manually ->"},
        {"bind_deviceId", [&] { return s.bind_deviceId(); }, "Device ID :"},
        {"error_userSendStatusEmpty", [&] { return s.error_userSendStatusEmpty(); },
         "The sendStatus(0-success /1-failure) cannot be null."},
        {"appSettings_languageBySystem", [&] { return s.appSettings_languageBySystem(); }, "auto"},
        {"account_registerPasswordTip3", [&] { return s.account_registerPasswordTip3("~!@"); },
         "Letters (case sensitive), numbers and symbols ~!@ are allowed"},
    };
    // Streaming the row name makes a failed row identify its key instead of only showing two byte
    // arrays.
    for (const ExactText& row : rows)
        EXPECT_EQ(row.read().toUtf8(), row.utf8) << row.name;
}

// For each one-argument accessor in both languages, the result must equal the catalog entry's text
// before the argument, then the argument unchanged, then the text after it.
TEST(Accessor, ArgumentsAreInsertedLiterally) {
    using Method = QString (S::*)(const QString&) const;
    // Pairs a catalog key with the accessor that should read that same key, so the expected value
    // comes from the catalog rather than from S.
    struct Row {
        const char* key;
        Method method;
    };
    const QList<Row> methods{{"account_2faTip", &S::account_2faTip},
                             {"account_registerPasswordTip3", &S::account_registerPasswordTip3},
                             {"account_sendEmailText", &S::account_sendEmailText},
                             {"account_sendEmailTip", &S::account_sendEmailTip}};
    // Each argument would be altered by some processing step: percent placeholders by chained
    // QString::arg, markers, HTML and entities by escaping, braces by named substitution, and the
    // empty QString shows nothing is added in its place.
    const QStringList arguments{
        QStringLiteral("a@b.example"), QStringLiteral("$$$$x$$$$"),
        QStringLiteral("%1 %2 %L1"),   QStringLiteral("<b>bold</b>&amp;<script>x</script>"),
        QStringLiteral("{email}"),     QString()};
    // S and the catalog are given the same locale string, so both sides of each comparison come
    // from one language.
    for (const char* locale : {"en", "zh"}) {
        S::load(QString::fromLatin1(locale));
        const l10n::MessageLookup& catalog = *l10n::findExact(QString::fromLatin1(locale));
        for (const Row& row : methods) {
            const l10n::MessageLookup::Entry* entry = catalog.find(QString::fromLatin1(row.key));
            // ASSERT stops this test here, because part1 and part2 are only meaningful for an
            // entry that takes an argument.
            ASSERT_TRUE(entry && entry->takesArgument) << row.key;
            for (const QString& argument : arguments) {
                // Calls the member pointer on the current instance; for "%1 %2 %L1" the result
                // must contain that text verbatim.
                EXPECT_EQ((S::current().*row.method)(argument),
                          entry->part1 + argument + entry->part2)
                    << locale << " " << row.key << " " << argument.toStdString();
            }
        }
    }
}

// With an empty address the English text ends in eight dollar signs, the opening and closing
// markers with nothing between them; in Chinese the same pair sits mid-sentence between spaces.
TEST(Accessor, EmptyAddressLeavesTwoAdjacentMarkers) {
    S::load(QStringLiteral("en"));
    EXPECT_EQ(S::current().account_2faTip(QString()),
              QStringLiteral("Enter the 2-step Verification Code we sent to your email $$$$$$$$"));
    S::load(QStringLiteral("zh"));
    EXPECT_EQ(S::current().account_2faTip(QString()).toUtf8(),
              QByteArray("输入我们发送到您邮箱 $$$$$$$$ 的两步验证码"));
}

TEST(Accessor, ChineseTexts) {
    S::load(QStringLiteral("zh"));
    const S& s = S::current();
    EXPECT_EQ(s.account_termOfService().toUtf8(), QByteArray("服务条款"));
    EXPECT_EQ(s.account_changeEmailTip().toUtf8(),
              QByteArray(
                  "为了确保账户安全，我们需要验证您的邮箱。如果邮箱无法访问，请$$$$联系技术支持$$$$"
                  "进行更改。"));
    EXPECT_EQ(s.account_sendEmailText("u@x.example").toUtf8(),
              QByteArray("我们已发送邮件到 $$$$u@x.example$$$$！如果此邮箱与您的 Veltrix "
                         "账户关联，您将能够重置密码。"));
    EXPECT_EQ(s.account_sendEmailTip("u@x.example").toUtf8(),
              QByteArray("我们已发送邮件到 $$$$u@x.example$$$$。点击邮件中的删除链接完成删除。"));
    EXPECT_EQ(s.appSettings_languageBySystem().toUtf8(), QByteArray("跟随系统"));
}
