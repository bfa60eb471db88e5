// RSA for the cloud: PKCS#1 v1.5 under the build's public key, checked by
// decrypting with the simulator's private key.
#include "core/crypto/RSAUtil.h"

#include "tests/support/TestSupport.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

// Decrypts a base64 ciphertext with the simulator's private key and PKCS#1 v1.5 padding, the
// counterpart of what RSAUtil is expected to produce. Every failure gives std::nullopt: a key file
// that does not parse, a context that will not init or take the padding, or a decrypt that fails.
// A nullopt never equals a QByteArray, so a failed decrypt fails the comparison in the tests.
std::optional<QByteArray> decryptWithTestKey(const QString& base64) {
    const QByteArray pem = testsupport::readFile(
        QStringLiteral(TESSARO_SOURCE_DIR "/tools/cloud-sim/keys/test_rsa_private.pem"));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key)
        return std::nullopt;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    if (EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return std::nullopt;
    const QByteArray cipher = QByteArray::fromBase64(base64.toLatin1());
    size_t n = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.constData());
    // A null output buffer makes this first call only report, in n, an upper bound on the
    // plaintext length.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &n, in, size_t(cipher.size())) != 1)
        return std::nullopt;
    QByteArray out(qsizetype(n), '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, in,
                         size_t(cipher.size())) != 1)
        return std::nullopt;
    // The second call sets n to the real plaintext length, which can be below the bound, so the
    // buffer is trimmed to it.
    out.resize(qsizetype(n));
    return out;
}

TEST(RSAUtil, EncryptsForTheCloudKey) {
    // The 88-character result is the base64 of 64 bytes (22 groups of 4), a 512-bit block, and 64
    // bytes less PKCS#1 v1.5's 11 bytes of padding leaves the 53-byte limit these texts reach. The
    // texts cover digits, mixed scripts, the empty string and exactly 53 bytes in ASCII and in
    // multi-byte characters.
    const QStringList texts{QStringLiteral("1718000000000"), QStringLiteral("Pässwörd-密码"),
                            QString(), QString(53, QLatin1Char('x')),
                            // 17 three-byte characters and two ASCII: 53 bytes.
                            QString(17, QChar(0x5bc6)) + QStringLiteral("ab")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QString error;
        const auto first = RSAUtil::encrypt(text, &error);
        const auto second = RSAUtil::encrypt(text);
        ASSERT_TRUE(first) << error.toStdString();
        ASSERT_TRUE(second);
        EXPECT_EQ(first->size(), 88);
        EXPECT_EQ(second->size(), 88);
        // PKCS#1 v1.5 padding is random, so two encryptions of the same text must differ while
        // both decrypt to it.
        EXPECT_NE(*first, *second);
        EXPECT_EQ(decryptWithTestKey(*first), text.toUtf8());
        EXPECT_EQ(decryptWithTestKey(*second), text.toUtf8());
    }
}

// Each text is one byte or more past the 53-byte limit, and both overloads must refuse it rather
// than truncate.
TEST(RSAUtil, TextOverTheBlockLimitFailsCleanly) {
    const QStringList texts{QString(54, QLatin1Char('x')),
                            // 18 characters, 54 bytes: the limit counts bytes.
                            QString(18, QChar(0x5bc6)), QString(500, QLatin1Char('y'))};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.size());
        QString error;
        EXPECT_FALSE(RSAUtil::encrypt(text, &error));
        EXPECT_TRUE(error.contains("53")) << error.toStdString();
        EXPECT_FALSE(RSAUtil::encrypt(text));
    }
}

// An empty PEM, a public-key header around a body that is not a key, and a private key in place of
// a public one are all expected to fail with a non-empty error.
TEST(RSAUtil, UnreadableKeyIsAnError) {
    const QList<QByteArray> pems{
        QByteArray(), QByteArray("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"),
        testsupport::readFile(
            QStringLiteral(TESSARO_SOURCE_DIR "/tools/cloud-sim/keys/test_rsa_private.pem"))};
    for (const QByteArray& pem : pems) {
        QString error;
        EXPECT_FALSE(RSAUtil::encrypt(QStringLiteral("x"), pem, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // The overload taking an explicit PEM succeeds with the simulator's public key, and the
    // private key decrypts the result.
    const QByteArray publicPem = testsupport::readFile(
        QStringLiteral(TESSARO_SOURCE_DIR "/tools/cloud-sim/keys/test_rsa_public.pem"));
    const auto encrypted = RSAUtil::encrypt(QStringLiteral("x"), publicPem);
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(decryptWithTestKey(*encrypted), QByteArray("x"));
}

} // namespace
