/*
 * Masks secrets in text bound for the log, choosing a method by the kind of text it finds.
 * maskText parses JSON when the trimmed text starts with a brace or bracket and masks members at
 * any depth through maskJson and isSecretMember; a whole form text goes to maskForm; anything else
 * passes through three regex passes in turn, for JSON-like members, URL query pairs and WireGuard
 * key lines. Each pass decides by isSecretName and writes kMask in place of the value, keeping
 * names and the surrounding text.
 */
#include "core/log/SecretMask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// Group 1 is the start of text or the newline before the line, group 2 the name up to '='; the
// rest of that line is the value.
const QRegularExpression& wireGuardSecretLine() {
    static const QRegularExpression re(
        QStringLiteral(R"((^|\n)([ \t]*(?:PrivateKey|PresharedKey)[ \t]*=)[^\n]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString maskWireGuardLines(QString text) {
    // Both names contain "key", so a text without it cannot match and skips the regex.
    if (!text.contains(QStringLiteral("key"), Qt::CaseInsensitive))
        return text;
    // Example: "PrivateKey = abc\nPort=1" becomes "PrivateKey = ******\nPort=1", the mask
    // following one added space.
    return text.replace(wireGuardSecretLine(), QStringLiteral("\\1\\2 ") + SecretMask::kMask);
}

// "name": "value" (or a bare value) inside text that is not valid JSON.
const QRegularExpression& jsonishMember() {
    // Group 2 is either a quoted string with escapes or a bare run up to a comma, brace, bracket
    // or whitespace.
    static const QRegularExpression re(
        QStringLiteral(R"re("([A-Za-z0-9_\-]+)"\s*:\s*("(?:[^"\\]|\\.)*"|[^,}\]\s]+))re"));
    return re;
}

QString maskJsonish(const QString& text) {
    QString out;
    qsizetype last = 0;
    auto it = jsonishMember().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        const QString value = m.captured(2);
        const bool isText = value.startsWith(QLatin1Char('"'));
        // As in isSecretMember, "code" counts only with a quoted value, so a bare 200 stays
        // readable.
        const bool secret = name.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0
                                ? isText
                                : SecretMask::isSecretName(name);
        if (!secret)
            continue;
        out += text.mid(last, m.capturedStart(2) - last);
        // A bare secret value is also written as a quoted mask: "token": abc becomes "token":
        // "******".
        out += QLatin1Char('"') + SecretMask::kMask + QLatin1Char('"');
        last = m.capturedEnd(2);
    }
    // Every replacement moves last past 0, so 0 means nothing was masked and the text is returned
    // unchanged.
    if (last == 0)
        return text;
    out += text.mid(last);
    return out;
}

// name=value pairs of a URL query inside free text (an error message).
QString maskQueryPairs(const QString& text) {
    // A name counts only after '?' or '&'; the value runs to the next '&', '#' or whitespace.
    // Example: "GET /a?token=x&id=1 failed" becomes "GET /a?token=******&id=1 failed".
    static const QRegularExpression re(QStringLiteral(R"(([?&])([^=&\s?#]+)=([^&\s#]*))"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The name is percent-decoded first, so an encoded secret name is still recognised.
        if (!SecretMask::isSecretName(QUrl::fromPercentEncoding(m.captured(2).toUtf8())))
            continue;
        out += text.mid(last, m.capturedStart(3) - last);
        out += SecretMask::kMask;
        last = m.capturedEnd(3);
    }
    if (last == 0)
        return text;
    out += text.mid(last);
    return out;
}

bool looksLikeForm(const QString& text) {
    // The whole text must be name=value pairs joined by '&' with no whitespace, such as
    // "user=a&password=b".
    static const QRegularExpression re(
        QStringLiteral(R"(^[^\s=&]+=[^\s&]*(?:&[^\s=&]+=[^\s&]*)*$)"));
    return re.match(text).hasMatch();
}

} // namespace

bool SecretMask::isSecretName(QStringView name) {
    // Substring checks come first, so "accessToken" or "Set-Cookie" match; the rest must equal a
    // listed name, so "errorCode" does not.
    const QString lower = name.toString().toLower();
    if (lower.contains(QLatin1String("password")) || lower.contains(QLatin1String("token")) ||
        lower.contains(QLatin1String("secret")) || lower.contains(QLatin1String("cookie")))
        return true;
    static const QStringList exact = {
        QStringLiteral("code"),         QStringLiteral("verificationcode"),
        QStringLiteral("emailcode"),    QStringLiteral("captcha"),
        QStringLiteral("qr"),           QStringLiteral("privatekey"),
        QStringLiteral("presharedkey"), QStringLiteral("signature"),
    };
    return exact.contains(lower);
}

bool SecretMask::isSecretMember(QStringView name, const QJsonValue& value) {
    if (name.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0)
        return value.isString();
    return isSecretName(name);
}

QJsonValue SecretMask::maskJson(const QJsonValue& value) {
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonValue member = it.value();
            // A secret member holding null or undefined keeps its value; one holding an object or
            // array is replaced whole by the mask.
            if (isSecretMember(it.key(), member) && !member.isNull() && !member.isUndefined())
                it.value() = kMask;
            else
                it.value() = maskJson(member);
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = maskJson(*it);
        return array;
    }
    if (value.isString())
        return maskWireGuardLines(value.toString());
    return value;
}

QString SecretMask::maskForm(const QString& form) {
    QStringList parts = form.split(QLatin1Char('&'));
    for (QString& part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString name = QUrl::fromPercentEncoding((eq < 0 ? part : part.left(eq)).toUtf8());
        // A part without '=' is kept as written. Example: "a=1&password=x%20y" gives
        // "a=1&password=******".
        if (eq >= 0 && isSecretName(name))
            part = part.left(eq + 1) + kMask;
    }
    return parts.join(QLatin1Char('&'));
}

QString SecretMask::maskUrl(const QUrl& url) {
    // Dropping the user info also removes any password written in the URL itself.
    QUrl copy = url.adjusted(QUrl::RemoveUserInfo);
    if (!copy.hasQuery())
        return copy.toString(QUrl::FullyEncoded);
    // The query is cleared and appended by hand, so maskForm's result is not re-encoded by QUrl.
    const QString query = copy.query(QUrl::FullyEncoded);
    copy.setQuery(QString());
    return copy.toString(QUrl::FullyEncoded) + QLatin1Char('?') + maskForm(query);
}

QString SecretMask::maskText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError) {
            const QJsonValue masked =
                maskJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
            return QString::fromUtf8(
                masked.isObject() ? QJsonDocument(masked.toObject()).toJson(QJsonDocument::Compact)
                                  : QJsonDocument(masked.toArray()).toJson(QJsonDocument::Compact));
        }
    }
    // The form check and its result use the trimmed text; the regex passes work on the text as
    // given.
    if (looksLikeForm(trimmed))
        return maskForm(trimmed);
    // Text that starts like JSON but does not parse also ends up here.
    return maskWireGuardLines(maskQueryPairs(maskJsonish(text)));
}
