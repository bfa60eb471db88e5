// At-rest protection: key derivation, the record format, fresh IVs, and every
// kind of unopenable record reading as absent.
#include "core/crypto/EncryptUtil.h"

#include "core/config/BuildConfig.h"
#include "tests/core_storage/StorageTestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>

using storagetest::MachineFixture;
using storagetest::MessageCapture;

namespace {

// A fixed identity and salt, so the key of these records is known in advance.
const QString kHost = QStringLiteral("kvm-desk");
const QString kMachine = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kSalt = QStringLiteral("LOCAL_TEST_0000");

// A record is base64 of a JSON object; this removes the outer base64 layer to reach the JSON.
QByteArray recordJson(const QString& record) {
    return QByteArray::fromBase64(record.toLatin1());
}

// The inverse of recordJson, used to build records with chosen JSON content.
QString makeRecord(const QByteArray& json) {
    return QString::fromLatin1(json.toBase64());
}

// AES-256-CBC outside the class under test, to build records by hand.
QByteArray aesEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // Sized for the input plus one full block, the most PKCS#7 padding can add.
    QByteArray out(plain.size() + 16, '\0');
    int n = 0;
    int tail = 0;
    // AES-256-CBC takes a 32-byte key and a 16-byte IV. Callers pass deriveKey's 32 characters
    // directly as the key bytes.
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    // The final block goes after the n bytes already written, and the buffer is then cut to n +
    // tail.
    EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
    out.resize(n + tail);
    return out;
}

// The key is base64 text cut to 32 characters. The second case covers a non-ASCII host name and a
// different salt.
TEST(EncryptUtil, KeyFollowsTheDerivation) {
    // Base64(SHA-256("kvm-desk" + machine id + salt)), first 32 characters.
    EXPECT_EQ(EncryptUtil::deriveKey(kHost, kMachine, kSalt),
              QByteArray("i2i1MI2Y77dQ4/B1MKNAOBlr1zsCnDWi"));
    EXPECT_EQ(EncryptUtil::deriveKey("Bürorechner机器", "abc", "SALT_WORD_1234"),
              QByteArray("Al4X+ULxal+Rkecz2Pwqn//urSpAVBFv"));
}

TEST(EncryptUtil, InstanceUsesThisMachineAndTheBuildSalt) {
    // The file holds upper-case hex with a newline, yet the instance's records open with the
    // lower-case kMachine. So the id read from the file is matched in lower case, without the
    // newline.
    MachineFixture machine("kvm-desk\n", "0123456789ABCDEF0123456789abcdef\n");
    // aesSalt is given by data and size, so it is converted with its explicit length.
    const QString salt =
        QString::fromUtf8(BuildConfig::aesSalt.data(), qsizetype(BuildConfig::aesSalt.size()));
    ASSERT_TRUE(EncryptUtil::instance().hasKey());
    const auto record = EncryptUtil::instance().encrypt(QStringLiteral("secret"));
    ASSERT_TRUE(record);
    const EncryptUtil sameMachine(kHost, kMachine, salt);
    EXPECT_EQ(sameMachine.decrypt(record), QStringLiteral("secret"));
    // instance() returns the same object on every call.
    EXPECT_EQ(&EncryptUtil::instance(), &EncryptUtil::instance());
}

TEST(EncryptUtil, RoundTripsTexts) {
    const EncryptUtil util(kHost, kMachine, kSalt);
    // Lengths 0, 1, exactly one block, multibyte UTF-8 and 1000 characters cover the padding edge
    // cases.
    const QStringList texts{QString(), QStringLiteral("a"), QStringLiteral("exactly16bytes!!"),
                            QStringLiteral("Pässwörd-密码-🔑"), QString(1000, QLatin1Char('x'))};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        const auto record = util.encrypt(text);
        ASSERT_TRUE(record);
        EXPECT_EQ(util.decrypt(record), text);
        // For example, "exactly16bytes!!" is 16 UTF-8 bytes, so 16 / 16 + 1 gives 2 blocks: 32
        // bytes of ciphertext.
        const QByteArray data = QByteArray::fromBase64(QJsonDocument::fromJson(recordJson(*record))
                                                           .object()
                                                           .value("data")
                                                           .toString()
                                                           .toLatin1());
        // PKCS#7 always pads: the empty text is one whole block.
        EXPECT_EQ(data.size(), (text.toUtf8().size() / 16 + 1) * 16);
    }
    // std::nullopt in gives std::nullopt out in both directions.
    EXPECT_FALSE(util.encrypt(std::nullopt));
    EXPECT_FALSE(util.decrypt(std::nullopt));
}

// The record's JSON has no spaces, with data first and iv second.
TEST(EncryptUtil, RecordIsCompactJsonWithDataThenIv) {
    const EncryptUtil util(kHost, kMachine, kSalt);
    const QByteArray json = recordJson(*util.encrypt(QStringLiteral("pw")));
    const QString b64 = QStringLiteral("([A-Za-z0-9+/]+={0,2})");
    const QRegularExpression shape("^\\{\"data\":\"" + b64 + "\",\"iv\":\"" + b64 + "\"\\}$");
    const auto match = shape.match(QString::fromLatin1(json));
    ASSERT_TRUE(match.hasMatch()) << json.constData();
    // The IV decodes to 16 bytes, and "pw" pads to a single 16-byte block.
    EXPECT_EQ(QByteArray::fromBase64(match.captured(2).toLatin1()).size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(match.captured(1).toLatin1()).size(), 16);
}

// Even one instance draws a new IV for each record, so equal texts give distinct ciphertexts, and
// both instances share one key.
TEST(EncryptUtil, EveryRecordHasAFreshIv) {
    // Two instances stand for two processes on the same computer.
    const EncryptUtil first(kHost, kMachine, kSalt);
    const EncryptUtil second(kHost, kMachine, kSalt);
    const QList<QString> records{*first.encrypt("same"), *first.encrypt("same"),
                                 *second.encrypt("same")};
    QSet<QString> ivs;
    QSet<QString> datas;
    for (const QString& record : records) {
        const QJsonObject o = QJsonDocument::fromJson(recordJson(record)).object();
        ivs.insert(o.value("iv").toString());
        datas.insert(o.value("data").toString());
        EXPECT_EQ(first.decrypt(record), QStringLiteral("same"));
        EXPECT_EQ(second.decrypt(record), QStringLiteral("same"));
    }
    // Three records of the same text give three distinct IVs and three distinct ciphertexts.
    EXPECT_EQ(ivs.size(), 3);
    EXPECT_EQ(datas.size(), 3);
}

TEST(EncryptUtil, UnopenableRecordsGiveNoneWithoutLeakingThem) {
    const QString secret = QStringLiteral("top-secret-value");
    const EncryptUtil util(kHost, kMachine, kSalt);
    const QByteArray key = EncryptUtil::deriveKey(kHost, kMachine, kSalt);
    const QByteArray iv(16, '\x42');
    const QString good = *util.encrypt(secret);
    const QJsonObject parts = QJsonDocument::fromJson(recordJson(good)).object();
    const QString data = parts.value("data").toString();
    const QString goodIv = parts.value("iv").toString();

    // The empty text pads to sixteen 0x10 bytes; flipping the IV's last byte
    // turns that into an invalid padding byte, every time.
    const QJsonObject empty =
        QJsonDocument::fromJson(recordJson(*util.encrypt(QString()))).object();
    QByteArray flippedIv = QByteArray::fromBase64(empty.value("iv").toString().toLatin1());
    // Under CBC, flipping an IV bit flips the same bit of the first plaintext block, so the last
    // byte becomes 0x11 (17), more than a 16-byte block can pad.
    flippedIv[15] = char(flippedIv[15] ^ 0x01);

    struct Case {
        const char* name;
        QString record;
    };
    // Cases cover failures in the outer base64, the JSON shape, the field types, the IV length and
    // encoding, a partial ciphertext, the padding and the UTF-8 of the opened text. For "data
    // cut", the 16-byte secret gives 32 bytes (44 base64 characters), and 20 characters decode to
    // 15 bytes, not a whole block.
    const std::vector<Case> cases{
        {"foreign machine", *EncryptUtil("other-pc", kMachine, kSalt).encrypt(secret)},
        {"other salt", *EncryptUtil(kHost, kMachine, "OTHER_SALT_9999").encrypt(secret)},
        {"not base64", QStringLiteral("%%%%not base64%%%%")},
        {"non-latin text", QStringLiteral("密码密码")},
        {"empty", QString()},
        {"base64 of garbage", makeRecord("definitely not json")},
        {"json array", makeRecord("[\"" + data.toLatin1() + "\"]")},
        {"lacks iv", makeRecord("{\"data\":\"" + data.toLatin1() + "\"}")},
        {"lacks data", makeRecord("{\"iv\":\"" + goodIv.toLatin1() + "\"}")},
        {"iv not text", makeRecord("{\"data\":\"" + data.toLatin1() + "\",\"iv\":16}")},
        {"short iv", makeRecord("{\"data\":\"" + data.toLatin1() + "\",\"iv\":\"AAAA\"}")},
        {"iv not base64",
         makeRecord("{\"data\":\"" + data.toLatin1() + "\",\"iv\":\"!!!!!!!!!!!!!!!!!!!!!!!!\"}")},
        {"data cut", makeRecord("{\"data\":\"" + data.left(20).toLatin1() + "\",\"iv\":\"" +
                                goodIv.toLatin1() + "\"}")},
        {"bad padding", makeRecord("{\"data\":\"" + empty.value("data").toString().toLatin1() +
                                   "\",\"iv\":\"" + flippedIv.toBase64() + "\"}")},
        {"json not utf-8", makeRecord("{\"data\":\"\xff\xfe\",\"iv\":\"x\"}")},
        {"secret not utf-8",
         makeRecord("{\"data\":\"" + aesEncrypt(key, iv, "\xff\xfe\xfd").toBase64() +
                    "\",\"iv\":\"" + iv.toBase64() + "\"}")},
    };
    // The hand-made record is sound apart from its content.
    ASSERT_EQ(util.decrypt(makeRecord("{\"data\":\"" + aesEncrypt(key, iv, "ok").toBase64() +
                                      "\",\"iv\":\"" + iv.toBase64() + "\"}")),
              QStringLiteral("ok"));
    // Every failure must log a line starting "Decrypt error: " that holds neither the plaintext
    // nor the record itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageCapture capture;
        EXPECT_FALSE(util.decrypt(c.record));
        EXPECT_TRUE(capture.text().startsWith("Decrypt error: ")) << capture.text().toStdString();
        EXPECT_FALSE(capture.text().contains(secret));
        // The empty record is skipped because every text contains the empty string.
        if (!c.record.isEmpty()) {
            EXPECT_FALSE(capture.text().contains(c.record));
        }
    }
}

TEST(EncryptUtil, NoKeyGivesNone) {
    // "uninitialized" is not a usable machine id, so the instance has no key. encrypt then logs an
    // error and gives no value, and a record from a keyed instance cannot be opened.
    MachineFixture machine("host\n", "uninitialized\n");
    MessageCapture capture;
    EXPECT_FALSE(EncryptUtil::instance().hasKey());
    EXPECT_FALSE(EncryptUtil::instance().encrypt(QStringLiteral("pw")));
    EXPECT_TRUE(capture.text().contains("Encrypt error: "));
    EXPECT_FALSE(capture.text().contains("pw\""));
    const EncryptUtil other(kHost, kMachine, kSalt);
    EXPECT_FALSE(EncryptUtil::instance().decrypt(other.encrypt(QStringLiteral("pw"))));
}

} // namespace
