/*
 * Sends HTTPS requests to the cloud simulator under test and turns each reply into a SimResponse.
 * Cloud requests go through call, which attaches the stored token and an RSA signature of the
 * current time in microseconds. Control requests go through control, which sends plain JSON with
 * neither. Both end in send, which blocks on the reply for up to 20 seconds. signIn posts an
 * RSA-encrypted password and keeps the returned token for every later call, so it must run before
 * calls that need a token.
 */
#include "tests/cloudsim/SimClient.h"

#include "core/config/BuildConfig.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QUrlQuery>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

SimClient::SimClient(QString baseUrl) : baseUrl_(std::move(baseUrl)) {
    // setCaCertificates replaces the default trust list, so only certificates read from the
    // development CA file are trusted. If that file is missing, fromPath yields an empty list and
    // every TLS handshake fails.
    ssl_ = QSslConfiguration::defaultConfiguration();
    ssl_.setCaCertificates(
        QSslCertificate::fromPath(QStringLiteral(TESSARO_DEV_PKI_DIR "/ca.pem")));
}

// Returns an empty string if the built-in public key cannot be parsed or if any encryption step
// fails. PKCS#1 v1.5 padding caps the input at the key size minus 11 bytes, so a longer input also
// gives an empty result.
QString SimClient::rsaEncrypt(const QByteArray& plain) {
    const auto& pem = BuildConfig::cloudRsaPublicKeyPem;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                                  BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key)
        return {};
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    size_t len = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(plain.constData());
    // The first EVP_PKEY_encrypt call, with a null output buffer, only reports the maximum output
    // length in len. The second call writes the ciphertext.
    if (EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &len, in, size_t(plain.size())) != 1)
        return {};
    QByteArray out(qsizetype(len), '\0');
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, in,
                         size_t(plain.size())) != 1)
        return {};
    // The second call may set len to less than the size reported first, so the buffer is cut to
    // the bytes actually written before Base64 encoding.
    out.truncate(qsizetype(len));
    return QString::fromLatin1(out.toBase64());
}

// Encrypts the decimal text of the number. For example, 1234567000 becomes the ten ASCII bytes
// "1234567000" before RSA.
QString SimClient::signatureFor(qint64 microsSinceEpoch) {
    return rsaEncrypt(QByteArray::number(microsSinceEpoch));
}

// Percent-encodes each key and value and joins the pairs with '&'. For example, {{"a
// b","1"},{"c","&"}} gives "a%20b=1&c%26". An empty list gives an empty array.
QByteArray SimClient::form(const Pairs& fields) {
    QByteArray out;
    for (const auto& [k, v] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
    }
    return out;
}

SimResponse SimClient::call(const QByteArray& method, const QString& path, const Pairs& query,
                            const QByteArray& body, bool formEncoded,
                            std::optional<QString> signature) {
    // The time sent is milliseconds since the epoch plus clockOffsetMs, times 1000. For example,
    // 1000 ms with a 500 ms offset signs 1500000. value_or evaluates its argument first, so a
    // fresh signature is computed even when one is passed in, but only the passed one is sent.
    const QString sig = signature.value_or(
        signatureFor((QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() + clockOffsetMs) * 1000));
    // The token header carries whatever token holds, which is empty until a signIn succeeds.
    return send(method, path, query, body,
                {{"token", token.toUtf8()},
                 {"Signature", sig.toLatin1()},
                 {"Content-Type", formEncoded ? "application/x-www-form-urlencoded;charset=utf-8"
                                              : "application/json; charset=utf-8"}});
}

SimResponse SimClient::control(const QByteArray& method, const QString& path,
                               const QJsonObject& body) {
    // An empty object sends no body at all rather than "{}".
    return send(method, path, {},
                body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact),
                {{"Content-Type", "application/json"}});
}

QString SimClient::signIn(const QString& name, const QString& password, const QString& deviceId) {
    // This request still sends the current token header, so a second signIn carries the previous
    // token.
    const SimResponse r = call("POST", QStringLiteral("/cloud-basic/cloud/v2/auth/login"), {},
                               form({{"name", name},
                                     {"password", rsaEncrypt(password.toUtf8())},
                                     {"deviceId", deviceId},
                                     {"loginType", "kvm"}}),
                               true);
    // Any failure clears a token kept from an earlier sign-in. A failure here means a nonzero
    // code, a missing info field, or a non-string info.
    token = r.code() == 0 && r.info().isString() ? r.info().toString() : QString();
    return token;
}

SimResponse SimClient::send(const QByteArray& method, const QString& path, const Pairs& query,
                            const QByteArray& body,
                            const QList<QPair<QByteArray, QByteArray>>& headers) {
    // The path is appended as text, so it must start with '/' when baseUrl_ has no trailing slash.
    QUrl url(baseUrl_ + path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        q.setQueryItems(query);
        url.setQuery(q);
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(ssl_);
    for (const auto& [k, v] : headers)
        request.setRawHeader(k, v);
    QElapsedTimer timer;
    timer.start();
    // The buffer is created without a parent because the reply does not exist yet. Reparenting it
    // to the reply afterwards frees it together with the reply.
    auto* buffer = new QBuffer;
    buffer->setData(body);
    QNetworkReply* reply = nam_.sendCustomRequest(request, method, buffer);
    buffer->setParent(reply);
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&done] { done = true; });
    SimResponse out;
    // When the wait gives up before finished fires, the reply is aborted and only error is set.
    // Status, body and json keep their defaults.
    if (!testsupport::waitUntil([&] { return done; }, 20000)) {
        reply->abort();
        out.error = QStringLiteral("no reply within 20 s");
        reply->deleteLater();
        return out;
    }
    out.elapsedMs = timer.elapsed();
    // The status is 0 when no HTTP response arrived, because the attribute is then invalid.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.body = reply->readAll();
    // Qt also reports HTTP error statuses such as 404 through error(). transportOk can therefore
    // be false while status and body are filled.
    out.transportOk = reply->error() == QNetworkReply::NoError;
    out.error = reply->errorString();
    // json is an empty object when the body is not a JSON object, so code() then reads 0.
    out.json = QJsonDocument::fromJson(out.body).object();
    reply->deleteLater();
    return out;
}
