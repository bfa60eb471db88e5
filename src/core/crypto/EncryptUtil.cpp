/*
 * Seals and opens the secrets kept on this computer with AES-256-CBC, under a key made from the
 * machine's identity and the build's salt. makeService reads the identity once and builds the
 * run's instance; without an identity the instance has no key, and encrypt and decrypt return none
 * with a warning. encrypt draws a fresh random IV and wraps the ciphertext and IV in a Base64 JSON
 * record. decrypt peels each layer in reverse, checking it strictly before opening the next.
 * Failures are logged and returned as none.
 */
#include "core/crypto/EncryptUtil.h"

#include "core/config/BuildConfig.h"
#include "core/device/DesktopInfoUtil.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QtDebug>
#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// AES-256 needs a 32-byte key; the derived key is 32 ASCII characters, so a length check on it
// also serves as the has-a-key test.
constexpr int kKeyLength = 32;
constexpr int kIvLength = 16;
constexpr int kBlockLength = 16;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Takes the oldest queued OpenSSL error and empties the queue, so a later step cannot report a
// stale error; with nothing queued, only the step name is returned.
QString opensslError(const char* step) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QString::fromLatin1(step);
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(step), QString::fromLatin1(buf));
}

// Runs one AES-256-CBC pass; PKCS#7 padding is the cipher's default.
std::optional<QByteArray> runCipher(bool encrypting, const QByteArray& key, const QByteArray& iv,
                                    const QByteArray& input, QString* error) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        *error = opensslError("cipher context");
        return std::nullopt;
    }
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypting ? 1 : 0) != 1) {
        *error = opensslError("cipher init");
        return std::nullopt;
    }
    // CBC with padding adds at most one block when encrypting (5 bytes become 16, 16 bytes become
    // 32) and does not grow when decrypting, so one extra block of room is enough.
    QByteArray out(input.size() + kBlockLength, Qt::Uninitialized);
    int written = 0;
    int tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &written,
                         reinterpret_cast<const unsigned char*>(input.constData()),
                         static_cast<int>(input.size())) != 1) {
        *error = opensslError("cipher update");
        return std::nullopt;
    }
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &tail) != 1) {
        *error = encrypting ? opensslError("cipher final") : QStringLiteral("bad padding");
        ERR_clear_error();
        return std::nullopt;
    }
    out.resize(written + tail);
    return out;
}

std::optional<QByteArray> strictBase64(const QString& text) {
    // Only ASCII can be Base64 text, so other characters are refused here rather than being left
    // to the Latin-1 conversion below.
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    // AbortOnBase64DecodingErrors makes a character outside the Base64 alphabet fail the decode
    // instead of being skipped.
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QString> strictUtf8(const QByteArray& bytes) {
    // Stateless: a sequence cut off at the end counts as an error.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::unique_ptr<EncryptUtil> EncryptUtil::makeService() {
    const auto facts = DesktopInfoUtil::readMachineIdentity();
    if (!facts) {
        // No key from guessable inputs: secrets are then simply not kept.
        qWarning().noquote() << "Encrypt error: no machine identity, stored secrets are "
                                "unavailable";
        return std::make_unique<EncryptUtil>();
    }
    return std::make_unique<EncryptUtil>(
        facts->computerName, facts->machineId,
        QString::fromUtf8(BuildConfig::aesSalt.data(),
                          static_cast<qsizetype>(BuildConfig::aesSalt.size())));
}

EncryptUtil::EncryptUtil(const QString& computerName, const QString& machineId, const QString& salt)
    : key_(deriveKey(computerName, machineId, salt)) {}

QByteArray EncryptUtil::deriveKey(const QString& computerName, const QString& machineId,
                                  const QString& salt) {
    // Example: the 32-byte SHA-256 digest is 44 characters of Base64. Its first 32 characters,
    // used as bytes, form the AES key, so the same three inputs give the same key on every run.
    const QByteArray digest = QCryptographicHash::hash((computerName + machineId + salt).toUtf8(),
                                                       QCryptographicHash::Sha256);
    return digest.toBase64().left(kKeyLength);
}

std::optional<QString> EncryptUtil::encrypt(const std::optional<QString>& text) const {
    if (!text)
        return std::nullopt;
    QString error;
    if (key_.size() != kKeyLength) {
        qWarning().noquote() << "Encrypt error: no key";
        return std::nullopt;
    }
    // A fresh IV on each call makes two records of the same text differ; the IV is stored in the
    // record because decrypt needs it.
    QByteArray iv(kIvLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kIvLength) != 1) {
        qWarning().noquote() << "Encrypt error:" << opensslError("random iv");
        return std::nullopt;
    }
    const auto cipher = runCipher(true, key_, iv, text->toUtf8(), &error);
    if (!cipher) {
        qWarning().noquote() << "Encrypt error:" << error;
        return std::nullopt;
    }
    // Member order is part of the format; Base64 needs no JSON escaping.
    const QByteArray json = QByteArrayLiteral("{\"data\":\"") + cipher->toBase64() +
                            QByteArrayLiteral("\",\"iv\":\"") + iv.toBase64() +
                            QByteArrayLiteral("\"}");
    // The JSON bytes are Base64-encoded once more, so the whole record is plain ASCII text.
    return QString::fromLatin1(json.toBase64());
}

std::optional<QString> EncryptUtil::decrypt(const std::optional<QString>& record) const {
    if (!record)
        return std::nullopt;
    const auto fail = [](const QString& why) -> std::optional<QString> {
        qWarning().noquote() << "Decrypt error:" << why;
        return std::nullopt;
    };
    // Each layer is checked before the next is opened; the first failure logs its reason and ends
    // the call.
    if (key_.size() != kKeyLength)
        return fail(QStringLiteral("no key"));
    const auto outer = strictBase64(*record);
    if (!outer)
        return fail(QStringLiteral("record is not Base64"));
    const auto jsonText = strictUtf8(*outer);
    if (!jsonText)
        return fail(QStringLiteral("record is not UTF-8"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(jsonText->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fail(QStringLiteral("record is not a JSON object"));
    const QJsonObject object = doc.object();
    // Members are looked up by name, so their order does not matter when reading, and extra
    // members are ignored.
    const QJsonValue dataValue = object.value(QStringLiteral("data"));
    const QJsonValue ivValue = object.value(QStringLiteral("iv"));
    if (!dataValue.isString())
        return fail(QStringLiteral("member \"data\" missing"));
    if (!ivValue.isString())
        return fail(QStringLiteral("member \"iv\" missing"));
    const auto iv = strictBase64(ivValue.toString());
    if (!iv || iv->size() != kIvLength)
        return fail(QStringLiteral("bad initialisation vector"));
    const auto cipher = strictBase64(dataValue.toString());
    // CBC ciphertext with padding is one or more whole 16-byte blocks, so lengths such as 0 or 20
    // bytes are refused before the cipher runs.
    if (!cipher || cipher->isEmpty() || cipher->size() % kBlockLength != 0)
        return fail(QStringLiteral("bad ciphertext"));
    QString error;
    const auto plain = runCipher(false, key_, *iv, *cipher, &error);
    if (!plain)
        return fail(error);
    // encrypt sealed the UTF-8 bytes of a QString, so the opened bytes must decode as strict
    // UTF-8.
    auto text = strictUtf8(*plain);
    if (!text)
        return fail(QStringLiteral("secret is not UTF-8"));
    return text;
}
