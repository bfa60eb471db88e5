#pragma once

#include <QString>
#include <QStringList>
#include <compare>
#include <optional>

// A release's dotted version ("1.2.3") compared part by part as numbers; a
// missing part counts as 0, so 1.1 is 1.1.0 and 1.10 is above 1.9.9.
class VersionNumber {
public:
    // None unless the text is decimal numbers joined by single dots.
    static std::optional<VersionNumber> parse(const QString& text);

    // Every "." removed, the rest read as a decimal integer; 0 when that fails.
    // Only what is logged and stored, never compared.
    static int versionToInt(const QString& version);

    friend std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b);
    friend bool operator==(const VersionNumber& a, const VersionNumber& b) {
        return (a <=> b) == 0;
    }

private:
    // Each part's digits without leading zeros (empty for 0): numbers of any
    // length compare without overflow.
    QStringList parts_;
};
