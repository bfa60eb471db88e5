#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

// Removes secrets from texts before they reach a log: passwords, tokens,
// verification codes, authenticator secrets, device tokens, WireGuard private
// keys and configuration texts.  Members are recognised by name in JSON, in
// form and query texts; every masked value becomes kMask.
class SecretMask {
public:
    static inline const QString kMask = QStringLiteral("******");

    // True for a member name that carries a secret (case does not matter):
    // any name containing "password", "token", "secret" or "cookie", and
    // "code", "verificationCode", "emailcode", "qr", "privateKey", "signature".
    static bool isSecretName(QStringView name);
    // isSecretName, except that "code" counts only with a text value: the
    // envelope's numeric result code stays readable.
    static bool isSecretMember(QStringView name, const QJsonValue& value);

    // A JSON value with the value of every secret member replaced by kMask,
    // at any depth (isSecretMember).
    static QJsonValue maskJson(const QJsonValue& value);

    // "a=1&b=2" with the values of secret names replaced (names and the other
    // values are kept as written).
    static QString maskForm(const QString& form);

    // The URL with the values of secret query parameters replaced, and any
    // user information dropped.
    static QString maskUrl(const QUrl& url);

    // A text of unknown kind: JSON (object or array) is masked by member
    // names, a form text by names, and WireGuard configuration lines
    // ("PrivateKey = ...", "PresharedKey = ...") lose their values.
    static QString maskText(const QString& text);
};
