/*
 * Builds the password rule texts: the symbol list is joined from literal pieces, then placed into
 * the localized allowed-characters sentence with word joiners between its symbols.
 */
#include "account/PasswordRuleText.h"

#include "l10n/S.h"

namespace passwordrules {

QString listedSymbols() {
    return QStringLiteral("!@#") + QStringLiteral("%^&*()_+-=,.<>?/[]{}:;") + QLatin1Char('"') +
           QLatin1Char('\'') + QLatin1Char('~');
}

QString allowedCharacters() {
    static const QChar kWordJoiner(0x2060); // no break on either side, no width
    const QString symbols = listedSymbols();
    QString joined;
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        // No joiner before the first or after the last symbol, so a line can still break at the
        // list's edges.
        if (i > 0)
            joined += kWordJoiner;
        joined += symbols.at(i);
    }
    return S::current().account_registerPasswordTip3(joined);
}

} // namespace passwordrules
