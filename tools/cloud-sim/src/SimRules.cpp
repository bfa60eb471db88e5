/*
 * Checks account fields on the cloud side. isEmail splits an address at its single '@', tests the
 * local part, then tests each dotted domain label. isUsername tests length and the allowed
 * characters. passwordProblem sorts each character into one of four kinds before judging length
 * and variety. The helpers in the anonymous namespace accept ASCII only, so a non-ASCII letter or
 * digit fails every check that uses them.
 */
#include "tools/cloud-sim/src/SimRules.h"

#include <QStringList>

namespace cloudsim::SimRules {

namespace {

bool isAsciiLetter(QChar ch) {
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
}

bool isAsciiDigit(QChar ch) {
    return ch >= u'0' && ch <= u'9';
}

// Accepts 1 to 63 ASCII letters, digits and '-', not starting or ending with '-'. For example
// "a-b" passes, while "-ab" fails, and so does the empty label that "x..com" produces.
bool isDomainLabel(const QString& label) {
    if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
        return false;
    for (const QChar ch : label)
        if (!isAsciiLetter(ch) && !isAsciiDigit(ch) && ch != u'-')
            return false;
    return true;
}

const QString kSymbols = QStringLiteral("-_~`!@#$%^&*()+={}[]|\\:;'\"<>,.?/");

} // namespace

bool isEmail(const QString& address) {
    if (address.count(u'@') != 1 || address.size() > 254)
        return false;
    const QString local = address.section(u'@', 0, 0);
    const QString domain = address.section(u'@', 1, 1);
    if (local.isEmpty() || local.size() > 64 || local.startsWith(u'.') || local.endsWith(u'.') ||
        local.contains(QStringLiteral("..")))
        return false;
    for (const QChar ch : local)
        if (ch.isSpace() || ch.unicode() < 0x21 || QStringLiteral("<>()[]\\,;:\"").contains(ch))
            return false;
    const QStringList labels = domain.split(u'.');
    if (labels.size() < 2)
        return false;
    for (const QString& label : labels)
        if (!isDomainLabel(label))
            return false;
    const QString top = labels.last();
    if (top.size() < 2)
        return false;
    for (const QChar ch : top)
        if (!isAsciiLetter(ch))
            return false;
    return true;
}

bool isUsername(const QString& name) {
    if (name.size() < 5 || name.size() > 15)
        return false;
    if (!isAsciiLetter(name.front()) && !isAsciiDigit(name.front()))
        return false;
    for (const QChar ch : name)
        if (!isAsciiLetter(ch) && !isAsciiDigit(ch) && ch != u'_' && ch != u'.' && ch != u'-')
            return false;
    return true;
}

// An empty password gets its own code before the scan. Otherwise the first character outside the
// four classes ends the scan with -1013, and only a scan with no such character reaches the length
// and variety test.
int passwordProblem(const QString& password) {
    if (password.isEmpty())
        return 10001016;
    bool upper = false, lower = false, digit = false, symbol = false;
    for (const QChar ch : password) {
        if (ch >= u'A' && ch <= u'Z')
            upper = true;
        else if (ch >= u'a' && ch <= u'z')
            lower = true;
        else if (isAsciiDigit(ch))
            digit = true;
        else if (kSymbols.contains(ch))
            symbol = true;
        else
            return -1013;
    }
    // Counts the classes seen. "abcdefghij" has one kind and gets -1014. "abcdefghi1" has two
    // kinds and length 10, so it gets 0.
    const int kinds = int(upper) + int(lower) + int(digit) + int(symbol);
    if (password.size() < 10 || password.size() > 32 || kinds < 2)
        return -1014;
    return 0;
}

} // namespace cloudsim::SimRules
