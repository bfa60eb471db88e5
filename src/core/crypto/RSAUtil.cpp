/*
 * Encrypts a short text under an RSA public key with PKCS#1 v1.5 padding and returns the
 * ciphertext as Base64. The steps run in order: parse the PEM, check the size limit, set up a
 * context, then encrypt in two passes, one for the length and one for the bytes. A failure at any
 * step clears OpenSSL's error queue and returns none with a reason.
 */
#include "core/crypto/RSAUtil.h"

#include "core/config/BuildConfig.h"

#include <QByteArray>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

// PKCS#1 v1.5 encryption padding takes 11 bytes of every block.
constexpr int kPkcs1Overhead = 11;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// The reason is written only when the caller passed a place for it. The queue is cleared so that
// no later OpenSSL user reads these errors.
std::optional<QString> failWith(QString* error, const QString& why) {
    ERR_clear_error();
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<QString> RSAUtil::encrypt(const QString& text, QString* error) {
    const QByteArray pem(BuildConfig::cloudRsaPublicKeyPem.data(),
                         static_cast<qsizetype>(BuildConfig::cloudRsaPublicKeyPem.size()));
    return encrypt(text, pem, error);
}

std::optional<QString> RSAUtil::encrypt(const QString& text, const QByteArray& publicKeyPem,
                                        QString* error) {
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(publicKeyPem.constData(), static_cast<int>(publicKeyPem.size())));
    if (!bio)
        return failWith(error, QStringLiteral("RSA: out of memory"));
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // A PEM that parses but holds another key type, such as an EC key, is refused as well.
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA"))
        return failWith(error, QStringLiteral("RSA: the public key cannot be read"));

    const QByteArray plain = text.toUtf8();
    // The key's size in bytes: a 2048-bit key gives 256, which leaves 256 - 11 = 245 bytes of
    // UTF-8 text. That is fewer characters when some characters take several bytes.
    const int blockSize = EVP_PKEY_get_size(key.get());
    if (plain.size() > blockSize - kPkcs1Overhead)
        return failWith(error, QStringLiteral("RSA: text of %1 bytes exceeds the limit of %2")
                                   .arg(plain.size())
                                   .arg(blockSize - kPkcs1Overhead));

    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return failWith(error, QStringLiteral("RSA: cannot set up the encryption"));

    const auto* in = reinterpret_cast<const unsigned char*>(plain.constData());
    size_t outLength = 0;
    // This first call passes no output buffer and only reports how long the ciphertext will be.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLength, in, static_cast<size_t>(plain.size())) !=
        1)
        return failWith(error, QStringLiteral("RSA: encryption failed"));
    QByteArray out(static_cast<qsizetype>(outLength), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLength, in,
                         static_cast<size_t>(plain.size())) != 1)
        return failWith(error, QStringLiteral("RSA: encryption failed"));
    out.resize(static_cast<qsizetype>(outLength));
    return QString::fromLatin1(out.toBase64());
}
