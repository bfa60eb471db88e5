/*
 * Derives the X25519 public key of a WireGuard private key with OpenSSL's raw-key calls, reporting
 * each failure through the optional error text.
 */
#include "tunnel/p2p/WireGuardKeyGenerator.h"

#include <QByteArray>
#include <memory>
#include <openssl/evp.h>

namespace wireguard_key_generator {

namespace {
constexpr int kKeySize = 32;

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}
} // namespace

// Whitespace is trimmed, and any invalid Base64 character aborts decoding. A 32-byte key is 44
// characters ending in one '='; anything that decodes to another length is refused.
std::optional<QString> generatePublicKey(const QString& privateKey, QString* error) {
    const auto decoded = QByteArray::fromBase64Encoding(privateKey.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kKeySize) {
        setError(error, QStringLiteral("the private key is not 32 bytes of Base64"));
        return std::nullopt;
    }
    // OpenSSL clamps the scalar itself, as WireGuard does.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(
            EVP_PKEY_X25519, nullptr,
            reinterpret_cast<const unsigned char*>(decoded.decoded.constData()), kKeySize),
        &EVP_PKEY_free);
    if (!key) {
        setError(error, QStringLiteral("the private key was refused"));
        return std::nullopt;
    }
    unsigned char publicKey[kKeySize];
    // length goes in as the buffer size and comes back as the bytes written, which must again be
    // 32.
    size_t length = sizeof publicKey;
    if (EVP_PKEY_get_raw_public_key(key.get(), publicKey, &length) != 1 || length != kKeySize) {
        setError(error, QStringLiteral("the public key could not be derived"));
        return std::nullopt;
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(publicKey), kKeySize).toBase64());
}

} // namespace wireguard_key_generator
