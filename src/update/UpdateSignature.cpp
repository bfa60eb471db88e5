/*
 * Checks a detached Ed25519 signature of a downloaded package with OpenSSL. It picks the key,
 * decodes a Base64 signature that must be exactly 64 bytes, loads the PEM public key and accepts
 * only Ed25519, then verifies the whole data in one call. Each failure returns its own reason and
 * success returns an empty string. unique_ptr frees the OpenSSL objects on every return.
 */
#include "update/UpdateSignature.h"

#include "core/config/BuildConfig.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

QString UpdateSignature::verify(const QByteArray& data, const QByteArray& signatureText,
                                const QByteArray& publicKeyPem) {
    const QByteArray pem = publicKeyPem.isEmpty()
                               ? QByteArray(BuildConfig::updatePublisherKeyPem.data(),
                                            qsizetype(BuildConfig::updatePublisherKeyPem.size()))
                               : publicKeyPem;
    // Trimming lets a trailing newline in the .sig file pass; the abort flag makes any non-Base64
    // character fail instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(signatureText.trimmed(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // An Ed25519 signature is always 64 bytes, so any other length is refused before OpenSSL sees
    // it.
    if (!decoded || decoded.decoded.size() != 64)
        return QStringLiteral("the signature is malformed");
    const QByteArray& signature = decoded.decoded;
    // The BIO reads pem's buffer in place, so pem must outlive it, as it does here.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  &BIO_free);
    if (!bio)
        return QStringLiteral("the publisher key is not usable");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    // A key of any other type (RSA, EC) is refused.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return QStringLiteral("the publisher key is not usable");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no digest, hence the null type, and it allows only the one-shot
    // EVP_DigestVerify below.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return QStringLiteral("the signature could not be checked");
    const int ok = EVP_DigestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
        size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
        size_t(data.size()));
    // Both 0 (mismatch) and negative (error) count as not matching.
    if (ok != 1)
        return QStringLiteral("the signature does not match the publisher's key");
    return QString();
}
