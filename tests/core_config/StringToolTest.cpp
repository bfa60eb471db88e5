// Validators as case tables: each pattern matches the whole text only.
#include "core/util/StringTool.h"

#include <gtest/gtest.h>

namespace {
// One validator input with its expected answer.
struct Case {
    QString text;
    bool expected;
};

// On failure the message shows the input between quotes, so white space and line breaks stay
// visible.
void check(bool (*validator)(const QString&), std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(validator(c.text), c.expected) << '"' << c.text.toStdString() << '"';
}

// Builds the string from UTF-16, so each non-ASCII code point in a case is exactly the one
// written.
QString u(const char16_t* text) {
    return QString::fromUtf16(text);
}
} // namespace

TEST(StringTool, IsEmail) {
    // The cases show the full-match rule: a trailing or leading line break fails, as does trailing
    // text after a space. The domain needs at least one dot and a last label of two or more
    // letters, and bracketed addresses check only the digit counts.
    check(StringTool::isEmail,
          {
              {"user@example.com", true},
              {"first.last@mail.example.org", true},
              {"User.Name@Example.COM", true}, // upper case passes
              {"a..b@example.com", false},     // two dots in a row
              {".user@example.com", false},
              {"user.@example.com", false},
              {"\"john doe\"@example.com", true}, // quoted local part with a space
              {"\"a\nb\"@example.com", false},    // a quoted line break is not "any character"
              {"user@[192.168.1.1]", true},       // IPv4-like domain in brackets
              {"user@[999.1.22.333]", true},      // one to three digits, no range check
              {"user@[1.2.3]", false},
              {"user@example.c", false}, // last label of one letter
              {"user@localhost", false}, // no dot in the domain
              {"user@example.com.", false},
              {"user@ex_ample.com", false},
              {"user@exa-mple.co", true},
              {"user name@example.com", false},
              {u(u"user\u00A0x@example.com"), false}, // non-ASCII white space
              {u(u"user\u3000x@example.com"), false},
              {u(u"用户@example.com"), true}, // any non-special character in an atom
              {u(u"user@example.中国"), false},
              {"us<er@example.com", false},
              {"user@@example.com", false},
              {"", false},
              {"user@example.com\n", false}, // trailing newline
              {"user@example.com\r\n", false},
              {"\nuser@example.com", false},
              {"user@example.com x", false},
          });
}

TEST(StringTool, IsUsername) {
    // Only ASCII letters, digits, '_', '.' and '-' are allowed, in any order and at least one of
    // them. A name made only of punctuation, such as "-._", passes.
    check(StringTool::isUsername, {
                                      {"abc", true},
                                      {"a_b.c-d9", true},
                                      {"-._", true},
                                      {"Z", true},
                                      {"a b", false},
                                      {" ab", false},
                                      {"ab ", false},
                                      {"", false},
                                      {"ab\n", false},
                                      {"a@b", false},
                                      {u(u"名字"), false},
                                      {u(u"café"), false},
                                  });
}

TEST(StringTool, IsFirstCharacte) {
    // Exactly one character, which must be an ASCII letter or digit. Two characters fail even when
    // both are valid.
    check(StringTool::isFirstCharacte, {
                                           {"a", true},
                                           {"Z", true},
                                           {"7", true},
                                           {"_", false},
                                           {".", false},
                                           {"ab", false},
                                           {"a1", false},
                                           {"", false},
                                           {"a\n", false},
                                           {u(u"é"), false},
                                           {u(u"\u0663"), false}, // a digit outside ASCII
                                       });
}

TEST(StringTool, IsIP) {
    // Each of the four parts may be one or two digits freely, so leading zeros pass. A three-digit
    // part must lie between 100 and 255, so "001" fails while "07" passes.
    check(StringTool::isIP, {
                                {"192.168.1.1", true},
                                {"0.0.0.0", true},
                                {"255.255.255.255", true},
                                {"99.199.249.250", true},
                                {"07.08.09.00", true}, // leading zero in a one- or two-digit part
                                {"256.1.1.1", false},
                                {"1.2.3.256", false},
                                {"001.2.3.4", false}, // three digits must be 100 to 255
                                {"1.2.3", false},
                                {"1.2.3.4.5", false},
                                {" 1.2.3.4", false},
                                {"1.2.3.4 ", false},
                                {"1.2.3.4\n", false},
                                {"1..2.3", false},
                                {"a.b.c.d", false},
                                {u(u"\u0661.2.3.4"), false}, // \d is ASCII only
                                {"", false},
                            });
}

// Each symbol is allowed alone. "a" plus the symbol passes the format check because it makes two
// classes, while the symbol doubled is still only one class and fails.
TEST(StringTool, PasswordSymbolsAreTheThirtyTwo) {
    const QString& symbols = StringTool::passwordSymbols();
    EXPECT_EQ(symbols.size(), 32);
    EXPECT_EQ(symbols, QStringLiteral(R"(-_~`!@#$%^&*()+={}[]|\:;'"<>,.?/)"));
    for (const QChar c : symbols) {
        EXPECT_TRUE(StringTool::checkPasswordChars(QString(c))) << int(c.unicode());
        // A symbol is a class of its own.
        EXPECT_TRUE(StringTool::checkPasswordFormat(QStringLiteral("a") + c)) << int(c.unicode());
        EXPECT_FALSE(StringTool::checkPasswordFormat(QString(c) + c)) << int(c.unicode());
    }
}

TEST(StringTool, CheckPasswordChars) {
    // The empty string passes because it has no character outside the set. Any white space or
    // non-ASCII character fails.
    check(StringTool::checkPasswordChars,
          {
              {"Abc123", true},
              {QStringLiteral(R"(aZ9-_~`!@#$%^&*()+={}[]|\:;'"<>,.?/)"), true},
              {"", true},
              {"abc def", false},
              {u(u"abc€"), false},
              {u(u"pässword"), false},
              {u(u"密码abc"), false},
              {"abc\n", false},
              {"abc\t", false},
          });
}

TEST(StringTool, CheckPasswordFormat) {
    // At least two of lower case, upper case, digit and symbol are needed, with no length minimum:
    // "A!" and "aA" pass. "_1" passes because '_' is a symbol.
    check(StringTool::checkPasswordFormat, {
                                               {"abcdef", false}, // lower case only
                                               {"abcde1", true},  // lower case and a digit
                                               {"A!", true},      // upper case and a symbol
                                               {"", false},
                                               {"ABCDEF", false},
                                               {"123456", false},
                                               {"!!!!", false},
                                               {"aA", true},
                                               {"_1", true},
                                               {u(u"a€"), false}, // the euro sign is no class
                                               {u(u"A€é"), false},
                                               {"Abc123!", true},
                                           });
}
