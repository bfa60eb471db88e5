/*
 * Parses dotted decimal versions into digit strings and orders them numerically without converting
 * to integers, so parts of any length compare without overflow. versionToInt gives a flat integer
 * for logging only.
 */
#include "update/VersionNumber.h"

std::optional<VersionNumber> VersionNumber::parse(const QString& text) {
    VersionNumber v;
    // "1..2", ".1", "1." and empty text each yield an empty part and fail.
    for (const QString& part : text.trimmed().split(QLatin1Char('.'))) {
        if (part.isEmpty())
            return std::nullopt;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        qsizetype zeros = 0;
        while (zeros < part.size() && part.at(zeros) == QLatin1Char('0'))
            ++zeros;
        // "007" becomes "7", "0" becomes "".
        v.parts_ << part.mid(zeros);
    }
    return v;
}

int VersionNumber::versionToInt(const QString& version) {
    QString digits = version;
    // Example: "1.10.2" and "1.1.02" both give 1102; too many digits fail and give 0.
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    const int value = digits.toInt(&ok, 10);
    return ok ? value : 0;
}

std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b) {
    const qsizetype n = std::max(a.parts_.size(), b.parts_.size());
    for (qsizetype i = 0; i < n; ++i) {
        // value() past the end gives "", the same as a 0 part, so 1.1 equals 1.1.0.
        const QString x = a.parts_.value(i);
        const QString y = b.parts_.value(i);
        // Without leading zeros, the longer number is the larger one.
        if (x.size() != y.size())
            return x.size() <=> y.size();
        // Equal-length digit strings compare lexically exactly as their numbers do.
        if (const int c = x.compare(y); c != 0)
            return c <=> 0;
    }
    return std::strong_ordering::equal;
}
