#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

typedef struct evp_pkey_st EVP_PKEY;

namespace cloudsim {

// The cloud's RSA private key: opens the signature time stamps and the
// passwords that the client encrypts with the public half.
class RsaPrivateKey {
public:
    static std::optional<RsaPrivateKey> fromPem(const QByteArray& pem);

    // PKCS#1 v1.5 decryption of one Base64 block; none when it does not open.
    std::optional<QByteArray> decryptBase64(const QByteArray& base64) const;
    QByteArray publicKeyPem() const;

private:
    std::shared_ptr<EVP_PKEY> key_;
};

// A WireGuard key pair: both halves Base64 of the raw 32 bytes.
struct X25519KeyPair {
    QString privateKey;
    QString publicKey;
};

std::optional<X25519KeyPair> generateX25519KeyPair();
std::optional<QString> x25519PublicKey(const QString& privateKeyBase64);

QByteArray randomBytes(int count);
QString randomHex(int byteCount);
QString randomDigits(int count);

QByteArray hashPassword(const QString& password, const QByteArray& salt);
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);
QString sha256Hex(const QByteArray& data);

QString base32Encode(const QByteArray& data);
std::optional<QByteArray> base32Decode(const QString& text);
// Six-digit TOTP (RFC 6238: HMAC-SHA1, 30 s steps) of the step holding unixSeconds.
QString totpCode(const QByteArray& secret, qint64 unixSeconds);

} // namespace cloudsim
