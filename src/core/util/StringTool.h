#pragma once

#include <QString>

// Input validators.  Each matches the whole text, case-sensitively.
class StringTool {
public:
    static bool isEmail(const QString& text);
    // One or more of ASCII letters, digits, "_", "." and "-".
    static bool isUsername(const QString& text);
    // Exactly one ASCII letter or digit.
    static bool isFirstCharacte(const QString& text);
    // Four decimal parts joined by ".": 0-99 (leading zero allowed) or 100-255.
    static bool isIP(const QString& text);
    // Every character is an ASCII letter, digit or password symbol (empty passes).
    static bool checkPasswordChars(const QString& text);
    // At least two of: upper-case letter, lower-case letter, digit, symbol.
    static bool checkPasswordFormat(const QString& text);

    // The 32 symbols of the password rules.
    static const QString& passwordSymbols();
};
