/*
 * Answers the application's locale questions from its fixed list of language codes.
 */
#include "l10n/AppLocalizationDelegate.h"

#include "l10n/MessageRuntime.h"
#include "l10n/S.h"

const QStringList& AppLocalizationDelegate::supportedLocales() {
    static const QStringList locales{QStringLiteral("en"), QStringLiteral("zh")};
    return locales;
}

bool AppLocalizationDelegate::isSupported(const QString& localeName) {
    // Only the language part is compared: "zh_Hant_TW" counts as "zh".
    return supportedLocales().contains(l10n::MessageRuntime::languagePart(localeName));
}

const S& AppLocalizationDelegate::load(const QString& localeName) {
    return S::load(localeName);
}

QString AppLocalizationDelegate::resolve(const QStringList& preferredLanguages) {
    // For example, ["fr_FR", "zh-CN"] gives "zh"; an empty or unmatched list gives "en".
    for (const QString& language : preferredLanguages) {
        const QString code = l10n::MessageRuntime::languagePart(language);
        if (supportedLocales().contains(code))
            return code;
    }
    return supportedLocales().first();
}
