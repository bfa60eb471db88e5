/*
 * Signs data for the update tests. It reads a PEM private key and makes a one-shot digest
 * signature with no digest named, as Ed25519 keys need, then returns the signature in Base64. Any
 * failure to read the key or to sign yields an empty array.
 */
#include "tests/update/UpdateSigning.h"

#include "tests/support/TestSupport.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

QByteArray signWith(const QString& privateKeyPath, const QByteArray& data) {
    const QByteArray pem = testsupport::readFile(privateKeyPath);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return {};
    // 64 bytes is the size of an Ed25519 signature. len passes the buffer size in and the written
    // size out, and the resize keeps only what was written.
    QByteArray sig(64, '\0');
    size_t len = size_t(sig.size());
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size())) != 1)
        return {};
    sig.resize(qsizetype(len));
    return sig.toBase64();
}
