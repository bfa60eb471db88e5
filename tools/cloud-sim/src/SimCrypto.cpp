/*
 * Wraps OpenSSL and Qt hashing for the simulated cloud. It loads an RSA private key from PEM,
 * opens PKCS#1 v1.5 Base64 blocks with it and exports its public half. It also makes and derives
 * X25519 keys as Base64 text, and provides secure random bytes, hex and digits, PBKDF2 hashes with
 * a constant-time compare, SHA-256 hex, unpadded Base32 and TOTP codes. OpenSSL objects sit in
 * unique_ptr deleters or a shared_ptr, so every early return frees them. Failures give an empty
 * optional or value, except a failing random source, which ends the process.
 */
#include "tools/cloud-sim/src/SimCrypto.h"

#include <QCryptographicHash>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

namespace cloudsim {

namespace {

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// The Base32 digits in value order: A–Z stand for 0–25 and 2–7 for 26–31.
const char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

} // namespace

// A readable key of a type other than RSA is freed and refused, so a set key_ always holds RSA;
// copies share one EVP_PKEY.
std::optional<RsaPrivateKey> RsaPrivateKey::fromPem(const QByteArray& pem) {
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        return std::nullopt;
    EVP_PKEY* raw = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (!raw)
        return std::nullopt;
    if (EVP_PKEY_get_base_id(raw) != EVP_PKEY_RSA) {
        EVP_PKEY_free(raw);
        return std::nullopt;
    }
    RsaPrivateKey key;
    key.key_ = std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free);
    return key;
}

// Strict Base64 refuses stray characters, and empty input or an unset key gives none. The first
// decrypt call only reports the largest plaintext size; the second fills a buffer of that size and
// sets outLen to the real length.
std::optional<QByteArray> RsaPrivateKey::decryptBase64(const QByteArray& base64) const {
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || !key_)
        return std::nullopt;
    const QByteArray& cipher = decoded.decoded;
    PkeyCtx ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return std::nullopt;
    size_t outLen = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.constData());
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, in, size_t(cipher.size())) != 1)
        return std::nullopt;
    QByteArray out(qsizetype(outLen), '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen, in,
                         size_t(cipher.size())) != 1)
        return std::nullopt;
    out.truncate(qsizetype(outLen));
    return out;
}

// Writes the public half as PEM into a memory BIO; trimmed drops the trailing newline, and failure
// or an unset key gives empty bytes.
QByteArray RsaPrivateKey::publicKeyPem() const {
    if (!key_)
        return {};
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1)
        return {};
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(len)).trimmed();
}

// Both raw halves must be exactly 32 bytes; the stack copy of the private half is wiped once it
// has been encoded.
std::optional<X25519KeyPair> generateX25519KeyPair() {
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        return std::nullopt;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
    unsigned char priv[32];
    unsigned char pub[32];
    size_t privLen = sizeof priv;
    size_t pubLen = sizeof pub;
    if (EVP_PKEY_get_raw_private_key(key.get(), priv, &privLen) != 1 ||
        EVP_PKEY_get_raw_public_key(key.get(), pub, &pubLen) != 1 || privLen != 32 || pubLen != 32)
        return std::nullopt;
    X25519KeyPair pair{
        QString::fromLatin1(QByteArray(reinterpret_cast<char*>(priv), 32).toBase64()),
        QString::fromLatin1(QByteArray(reinterpret_cast<char*>(pub), 32).toBase64())};
    OPENSSL_cleanse(priv, sizeof priv);
    return pair;
}

// The text must decode strictly to exactly 32 bytes. The result has the same Base64 form as
// generateX25519KeyPair's public key.
std::optional<QString> x25519PublicKey(const QString& privateKeyBase64) {
    auto raw = QByteArray::fromBase64Encoding(privateKeyBase64.toLatin1(),
                                              QByteArray::AbortOnBase64DecodingErrors);
    if (!raw || raw.decoded.size() != 32)
        return std::nullopt;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(
            EVP_PKEY_X25519, nullptr,
            reinterpret_cast<const unsigned char*>(raw.decoded.constData()), 32),
        EVP_PKEY_free);
    if (!key)
        return std::nullopt;
    unsigned char pub[32];
    size_t pubLen = sizeof pub;
    if (EVP_PKEY_get_raw_public_key(key.get(), pub, &pubLen) != 1 || pubLen != 32)
        return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<char*>(pub), 32).toBase64());
}

// A count of zero skips RAND_bytes and returns an empty array.
QByteArray randomBytes(int count) {
    QByteArray out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        qFatal("secure random source failed");
    return out;
}

QString randomHex(int byteCount) {
    return QString::fromLatin1(randomBytes(byteCount).toHex());
}

QString randomDigits(int count) {
    QString out;
    while (out.size() < count) {
        // Rejection sampling keeps every digit uniform.
        const auto byte = static_cast<unsigned char>(randomBytes(1).at(0));
        // 250 is the largest multiple of 10 not above 256, so bytes 0–249 give each digit 25 times
        // and 250–255 are drawn again; byte 137 gives '7'.
        if (byte < 250)
            out.append(QChar(u'0' + byte % 10));
    }
    return out;
}

// PBKDF2-HMAC-SHA256, 20000 rounds, 32 bytes out; equal password and salt give equal bytes, so a
// check rehashes and uses constantTimeEquals.
QByteArray hashPassword(const QString& password, const QByteArray& salt) {
    const QByteArray pw = password.toUtf8();
    QByteArray out(32, '\0');
    PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                      20000, EVP_sha256(), int(out.size()),
                      reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// Sizes are compared first; for equal sizes the time taken does not depend on where the bytes
// differ.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QString sha256Hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Bits leave buffer five at a time, highest first, and a 1–4 bit tail is zero-filled on the right,
// with no '=' padding. One byte 0xFF gives 31 ('7') and then 11100 ('4'), so "74".
QString base32Encode(const QByteArray& data) {
    QString out;
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : data) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 5) {
            out.append(QLatin1Char(kBase32Alphabet[(buffer >> (bits - 5)) & 0x1f]));
            bits -= 5;
        }
    }
    if (bits > 0)
        out.append(QLatin1Char(kBase32Alphabet[(buffer << (5 - bits)) & 0x1f]));
    return out;
}

// Case-insensitive, and '=' and blanks are skipped. A non-Latin-1 character becomes 0, which
// strchr finds as the terminator, hence the *pos check. Leftover bits short of a byte are dropped,
// so "74" gives back 0xFF.
std::optional<QByteArray> base32Decode(const QString& text) {
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar ch : text) {
        if (ch == u'=' || ch == u' ')
            continue;
        const char* pos = strchr(kBase32Alphabet, ch.toUpper().toLatin1());
        if (!pos || !*pos)
            return std::nullopt;
        buffer = (buffer << 5) | quint32(pos - kBase32Alphabet);
        bits += 5;
        if (bits >= 8) {
            out.append(char((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    return out;
}

QString totpCode(const QByteArray& secret, qint64 unixSeconds) {
    const quint64 step = quint64(unixSeconds / 30);
    unsigned char msg[8];
    for (int i = 7; i >= 0; --i)
        msg[7 - i] = static_cast<unsigned char>((step >> (i * 8)) & 0xff);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    // An HMAC failure or a MAC under 20 bytes gives an empty string.
    if (!HMAC(EVP_sha1(), secret.constData(), int(secret.size()), msg, sizeof msg, mac, &macLen) ||
        macLen < 20)
        return {};
    // The low nibble of the last MAC byte picks offset 0–15. The four bytes from there, with the
    // top bit cleared, form the number, and with a 20-byte MAC they reach byte 18 at most. The
    // result keeps six digits, zero-padded, so 1234 becomes "001234".
    const int offset = mac[macLen - 1] & 0x0f;
    const quint32 binary = (quint32(mac[offset] & 0x7f) << 24) | (quint32(mac[offset + 1]) << 16) |
                           (quint32(mac[offset + 2]) << 8) | quint32(mac[offset + 3]);
    return QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace cloudsim
