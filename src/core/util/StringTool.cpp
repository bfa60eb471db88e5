/*
 * Whole-text validators for e-mail addresses, user names, a single leading character, dotted IPv4
 * text and passwords. They are built on anchored regular expressions and per-character ASCII
 * tests. Each pattern is compiled once, on first use, into a function-local static and then
 * reused. Both password checks share the symbol set from passwordSymbols through isSymbol.
 */
#include "core/util/StringTool.h"

#include <QRegularExpression>

namespace {
QRegularExpression buildEmailPattern() {
    // \s as ECMAScript has it (any white space); PCRE's \s alone is ASCII only.
    const QString ws = QStringLiteral("\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}"
                                      "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
    // "." never matches a line terminator.
    const QString any = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
    // An atom is one or more characters other than the listed punctuation, backslash, dot, comma,
    // the white space above, @ and double quote. Dots only join atoms, so an unquoted local part
    // such as "a..b" or ".a" fails.
    const QString atom = QStringLiteral(R"([^<>()\[\]\\.,;:)") + ws + QStringLiteral(R"(@"]+)");
    // The local part is either dot-joined atoms or a double-quoted run of at least one character
    // on one line. The quoted form lets through characters the atoms forbid, e.g. "a
    // b"@example.com matches.
    const QString localPart = QStringLiteral("(") + atom + QStringLiteral("(\\.") + atom +
                              QStringLiteral(")*)|(\"") + any + QStringLiteral("+\")");
    // The domain is a bracketed literal of four dot-joined runs of one to three digits, or one or
    // more labels each followed by a dot and then at least two ASCII letters; "a@b" fails for lack
    // of a dot.
    const QString domain = QStringLiteral(
        R"((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))");
    // anchoredPattern wraps the pattern so a match must cover the entire text, not just a
    // substring of it.
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QStringLiteral("(") + localPart + QStringLiteral(")@(") + domain + QStringLiteral(")")));
}

const QRegularExpression& emailPattern() {
    // Built on the first call only; a function-local static is initialised once, even when the
    // first calls are concurrent.
    static const QRegularExpression re = buildEmailPattern();
    return re;
}

const QRegularExpression& usernamePattern() {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-zA-Z_.-]+")));
    return re;
}

const QRegularExpression& firstCharPattern() {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-zA-Z]")));
    return re;
}

const QRegularExpression& ipPattern() {
    // Without Unicode properties \d is the ASCII digits only.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(QStringLiteral(
        R"re((\d{1,2}|1\d\d|2[0-4]\d|25[0-5])\.(\d{1,2}|1\d\d|2[0-4]\d|25[0-5])\.(\d{1,2}|1\d\d|2[0-4]\d|25[0-5])\.(\d{1,2}|1\d\d|2[0-4]\d|25[0-5]))re")));
    return re;
}

bool isAsciiUpper(QChar c) {
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}
bool isAsciiLower(QChar c) {
    return c >= QLatin1Char('a') && c <= QLatin1Char('z');
}
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool isSymbol(QChar c) {
    return StringTool::passwordSymbols().contains(c);
}
} // namespace

const QString& StringTool::passwordSymbols() {
    static const QString symbols = QStringLiteral(R"(-_~`!@#$%^&*()+={}[]|\:;'"<>,.?/)");
    return symbols;
}

bool StringTool::isEmail(const QString& text) {
    return emailPattern().match(text).hasMatch();
}

bool StringTool::isUsername(const QString& text) {
    return usernamePattern().match(text).hasMatch();
}

bool StringTool::isFirstCharacte(const QString& text) {
    return firstCharPattern().match(text).hasMatch();
}

bool StringTool::isIP(const QString& text) {
    return ipPattern().match(text).hasMatch();
}

bool StringTool::checkPasswordChars(const QString& text) {
    // Stops at the first character outside the four classes. A non-ASCII letter such as é fails,
    // because each test compares against ASCII ranges only.
    for (const QChar c : text) {
        if (!isAsciiUpper(c) && !isAsciiLower(c) && !isAsciiDigit(c) && !isSymbol(c))
            return false;
    }
    return true;
}

bool StringTool::checkPasswordFormat(const QString& text) {
    bool upper = false, lower = false, digit = false, symbol = false;
    for (const QChar c : text) {
        upper = upper || isAsciiUpper(c);
        lower = lower || isAsciiLower(c);
        digit = digit || isAsciiDigit(c);
        symbol = symbol || isSymbol(c);
    }
    // Counts the classes seen: "abc123" has lower case and digits, so 2 and true; "abcdef" gives 1
    // and false. Characters outside all four classes add nothing.
    return int(upper) + int(lower) + int(digit) + int(symbol) >= 2;
}
