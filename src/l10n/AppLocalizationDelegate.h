#pragma once

#include <QString>
#include <QStringList>

class S;

// The application's own localization: which locales it supports and how one is loaded.
class AppLocalizationDelegate {
public:
    // "en" then "zh"; English, being first, is the fallback.
    static const QStringList& supportedLocales();
    // True when the locale's language code is one of the supported ones; country and script
    // play no part.
    static bool isSupported(const QString& localeName);
    static const S& load(const QString& localeName);
    // A new delegate never causes a reload; only a change of locale does.
    static bool shouldReload() { return false; }
    // The language that the automatic setting selects from the system's preferred languages:
    // the first English or Chinese one, else English.
    static QString resolve(const QStringList& preferredLanguages);
};
