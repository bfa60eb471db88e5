#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// RSA encryption (PKCS#1 v1.5) of short texts for the cloud service, with
// Base64 output.  The key is parsed on each use; nothing is kept.
class RSAUtil {
public:
    // With the cloud's public key from the build settings.
    static std::optional<QString> encrypt(const QString& text, QString* error = nullptr);
    // With the given PEM public key.
    static std::optional<QString> encrypt(const QString& text, const QByteArray& publicKeyPem,
                                          QString* error = nullptr);
};
