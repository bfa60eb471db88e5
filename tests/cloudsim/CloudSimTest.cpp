// The local cloud simulator, run in this process over HTTPS on loopback and
// called the way the program calls the cloud.
#include "tests/cloudsim/SimClient.h"
#include "tests/support/TestSupport.h"
#include "tools/cloud-sim/src/CloudSimulator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

const QString kLogin = QStringLiteral("/cloud-basic/cloud/v2/auth/login");
const QString kList = QStringLiteral("/sdwan/m-kvm/list");
const QString kConnect = QStringLiteral("/sdwan/m-kvm/network/connect");
const QString kReconnect = QStringLiteral("/sdwan/m-kvm/network/reconnect");

// Current UTC time in microseconds since the epoch, built from millisecond precision, so the last
// three digits are always zero; the signature tests shift it by 600 000 000 µs, which is ten
// minutes, or divide it by 1000 to get a timestamp in the wrong unit.
qint64 nowMicros() {
    return QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000;
}

// Decodes Base64 text given as Latin-1; the tests check the decoded length, 32 for an X25519 key,
// rather than only that something came back.
QByteArray fromBase64(const QString& s) {
    return QByteArray::fromBase64(s.toLatin1());
}

// The X25519 public key of a raw private key, computed here with OpenSSL.
QString publicKeyOf(const QString& privateKeyBase64) {
    // The decoded bytes go to OpenSSL as a raw X25519 private key; if the key cannot be built, for
    // example because it is not 32 bytes, key is null and an empty string is returned, which
    // cannot equal a non-empty expected key.
    const QByteArray raw = fromBase64(privateKeyBase64);
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(raw.constData()),
        size_t(raw.size()));
    if (!key)
        return {};
    // An X25519 public key is 32 bytes; len is both the buffer size going in and the written size
    // coming out, so the extra length check rejects any other result.
    unsigned char pub[32];
    size_t len = sizeof pub;
    const bool ok = EVP_PKEY_get_raw_public_key(key, pub, &len) == 1 && len == 32;
    // The key is freed before the result is built, on success and on failure alike, so no path
    // keeps it allocated.
    EVP_PKEY_free(key);
    // The public half is re-encoded as standard Base64, the form the simulator puts in its JSON,
    // so the tests can compare keys as plain strings.
    return ok ? QString::fromLatin1(QByteArray(reinterpret_cast<char*>(pub), 32).toBase64())
              : QString();
}

// Each test gets its own simulator and a SimClient pointed at it; tests that need a state file or
// a version file reset the simulator and call start again with those paths.
class CloudSimTest : public ::testing::Test {
protected:
    // Every test starts from the simulator's demo data, with neither a state file nor a version
    // file.
    void SetUp() override { start(); }

    // Port 0 lets the operating system choose a free port, which is read back from the start
    // result; empty file paths leave the simulator with no state file and no published version
    // file.
    void start(const QString& stateFile = {}, const QString& versionFile = {}) {
        // Assigning make_unique builds the new simulator before the old one is destroyed, which is
        // why tests that restart on the same file call sim.reset() first.
        sim = std::make_unique<cloudsim::CloudSimulator>();
        cloudsim::SimOptions options;
        options.port = 0;
        options.echo = false;
        options.stateFile = stateFile;
        options.versionFile = versionFile;
        const auto started = sim->start(options);
        // A fatal failure here returns only from start; when start runs from SetUp, gtest then
        // skips the test body.
        ASSERT_TRUE(started.ok) << started.error.toStdString();
        ASSERT_GT(started.port, 0);
        // The client is created only after the start succeeds, because baseUrl carries the port
        // that was just assigned.
        client = std::make_unique<SimClient>(sim->baseUrl());
    }

    // Compact JSON bodies for the operations that take JSON; SimClient::form builds the
    // url-encoded bodies for the operations that take forms.
    QByteArray json(const QJsonObject& o) {
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

    std::unique_ptr<cloudsim::CloudSimulator> sim;
    std::unique_ptr<SimClient> client;
};

TEST_F(CloudSimTest, SignInWithEncryptedPasswordAndSignature) {
    // The password is RSA-encrypted with SimClient's cloud key, and the final true sends the body
    // as a form; the plain-text attempt at the end of this test is refused with -1007.
    const SimResponse r =
        client->call("POST", kLogin, {},
                     SimClient::form({{"name", "demo"},
                                      {"password", SimClient::rsaEncrypt("Demo1234!")},
                                      {"deviceId", "machine-1"},
                                      {"loginType", "kvm"}}),
                     true);
    ASSERT_TRUE(r.transportOk) << r.error.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.contentType.startsWith("application/json"));
    // The envelope, members in the order the client expects.
    EXPECT_TRUE(r.body.startsWith("{\"code\":0,\"msg\":\"success\",\"info\":\""))
        << r.body.toStdString();
    // The envelope's info member carries the session token as a string, and 32 characters is the
    // shortest token the test accepts.
    ASSERT_TRUE(r.info().isString());
    const QString token = r.info().toString();
    EXPECT_GE(token.size(), 32);

    // The token opens the account; the e-mail address signs in as well.
    client->token = token;
    // With client->token set, later calls send the token; the account reports security 0 here, the
    // same value RegistrationAndTwoFactorSetup reads before two-factor is turned on.
    const SimResponse user = client->call("GET", QStringLiteral("/cloud-basic/cloud/v2/user"));
    EXPECT_EQ(user.code(), 0);
    EXPECT_EQ(user.info()["username"].toString(), "demo");
    EXPECT_EQ(user.info()["email"].toString(), "demo@tessaro.local");
    EXPECT_EQ(user.info()["security"].toInt(-1), 0);
    // A second client holds its own token, so the sign-out below can be shown to end only that
    // session.
    SimClient byEmail(sim->baseUrl());
    EXPECT_FALSE(byEmail.signIn("demo@tessaro.local", "Demo1234!").isEmpty());
    // Signing out ends that token only.
    EXPECT_EQ(
        byEmail.call("GET", QStringLiteral("/cloud-api/cloud/user/logout"), {}, {}, true).code(),
        0);
    // The signed-out token now gets -1002 while client's earlier token still lists devices, so
    // signing out ends one token, not every session of the account.
    EXPECT_EQ(byEmail.call("GET", kList).code(), -1002);
    EXPECT_EQ(client->call("GET", kList).code(), 0);

    // A wrong password, a password not encrypted with the cloud key.
    const SimResponse wrong = client->call(
        "POST", kLogin, {},
        SimClient::form({{"name", "demo"}, {"password", SimClient::rsaEncrypt("Demo1234?")}}),
        true);
    // A correctly encrypted but wrong password gets -2001, while a readable plain password gets
    // -1007, the code the simulator gives requests it refuses as malformed.
    EXPECT_EQ(wrong.code(), -2001);
    const SimResponse plain = client->call(
        "POST", kLogin, {}, SimClient::form({{"name", "demo"}, {"password", "Demo1234!"}}), true);
    EXPECT_EQ(plain.code(), -1007);
}

TEST_F(CloudSimTest, BadSignatureIsRefused) {
    ASSERT_FALSE(client->signIn("demo", "Demo1234!").isEmpty());
    // A valid signature for the current time, spent once on the next line so that the "replayed"
    // case can offer it a second time.
    const QString fresh = SimClient::signatureFor(nowMicros());
    // The sixth argument gives the signature explicitly; the "missing" case passes an empty
    // QString.
    ASSERT_EQ(client->call("GET", kList, {}, {}, false, fresh).code(), 0);

    // Each case pairs a label with a signature that must be refused: missing, malformed, made
    // under another key, ten minutes out of date in either direction, a non-numeric payload, a
    // timestamp in milliseconds, and a reuse. 600LL keeps the 600 000 000 product in 64 bits.
    const struct {
        const char* name;
        QString signature;
    } cases[] = {
        {"missing", QString()},
        {"not Base64", QStringLiteral("%%%not-base64%%%")},
        {"not under the cloud key", QString::fromLatin1(QByteArray(64, 'x').toBase64())},
        {"ten minutes old", SimClient::signatureFor(nowMicros() - 600LL * 1000 * 1000)},
        {"ten minutes ahead", SimClient::signatureFor(nowMicros() + 600LL * 1000 * 1000)},
        {"not a number", SimClient::rsaEncrypt("yesterday")},
        {"milliseconds, not microseconds", SimClient::signatureFor(nowMicros() / 1000)},
        {"replayed", fresh},
    };
    // Every refusal still arrives as HTTP 200, with envelope code -6008 and a null info, so a
    // caller must read the envelope and not the HTTP status.
    for (const auto& c : cases) {
        const SimResponse r = client->call("GET", kList, {}, {}, false, c.signature);
        EXPECT_EQ(r.status, 200) << c.name;
        EXPECT_EQ(r.code(), -6008) << c.name;
        EXPECT_TRUE(r.info().isNull()) << c.name;
    }
    // Neither the token nor the next fresh request suffered.
    EXPECT_EQ(client->call("GET", kList).code(), 0);
}

TEST_F(CloudSimTest, DeviceListAndTokenChecks) {
    // An empty token and a well-formed token that was never issued both get -1002.
    EXPECT_EQ(client->call("GET", kList).code(), -1002); // signed out: empty token
    client->token = QStringLiteral("0123456789abcdef");
    EXPECT_EQ(client->call("GET", kList).code(), -1002);

    ASSERT_FALSE(client->signIn("demo", "Demo1234!").isEmpty());
    const SimResponse r = client->call("GET", kList);
    ASSERT_EQ(r.code(), 0);
    const QJsonArray list = r.info().toArray();
    // The demo account starts with three devices, and two of them show displayStatus "001".
    ASSERT_EQ(list.size(), 3);
    int online = 0;
    // Every device carries these members as strings and onlineStatus as a number; the MAC has 12
    // characters with no separators, which is why the bind test's colon form of a MAC is not
    // found.
    for (const auto& v : list) {
        const QJsonObject d = v.toObject();
        for (const char* key : {"id", "mac", "deviceName", "model", "version", "sn", "ddns",
                                "deviceType", "deviceIp", "displayStatus"})
            EXPECT_TRUE(d.value(key).isString()) << key;
        EXPECT_TRUE(d.value("onlineStatus").isDouble());
        EXPECT_EQ(d.value("mac").toString().size(), 12);
        // The comparison adds 1 for each device showing "001"; the control below shows that an
        // offline device reads "002" and onlineStatus 0.
        online += d.value("displayStatus").toString() == "001";
    }
    EXPECT_EQ(online, 2);

    // One device's detail by id, and the test control that takes it offline.
    const QString id = list.at(0)["id"].toString();
    // The id goes both in the query and in a JSON body, and getById still answers 0.
    const SimResponse detail = client->call("GET", QStringLiteral("/sdwan/m-kvm/getById"),
                                            {{"id", id}}, json({{"id", id}}));
    EXPECT_EQ(detail.code(), 0);
    EXPECT_EQ(detail.info()["id"].toString(), id);
    // control() reaches the simulator's /__sim routes, which sit outside the cloud API; it is
    // checked by its HTTP status, not by an envelope code.
    ASSERT_EQ(client->control("POST", "/__sim/device", {{"id", id}, {"online", false}}).status,
              200);
    const SimResponse after =
        client->call("GET", QStringLiteral("/sdwan/m-kvm/getById"), {{"id", id}});
    EXPECT_EQ(after.info()["displayStatus"].toString(), "002");
    EXPECT_EQ(after.info()["onlineStatus"].toInt(), 0);
    // Another account's device is not reachable by id.
    EXPECT_EQ(client->call("GET", QStringLiteral("/sdwan/m-kvm/getById"), {{"id", "20005"}}).code(),
              -1007);
}

TEST_F(CloudSimTest, NetworkConnectHandsOutRealX25519Keys) {
    ASSERT_FALSE(client->signIn("demo", "Demo1234!").isEmpty());
    // Two relays, the second with the lower latency; latencyTime is sent as text, not as a number.
    const QJsonArray latency{
        QJsonObject{{"regionCode", "jp"}, {"ipv4", "127.0.0.1"}, {"latencyTime", "30"}},
        QJsonObject{{"regionCode", "us"}, {"ipv4", "127.0.0.2"}, {"latencyTime", "10"}}};
    const SimResponse r = client->call(
        "POST", kConnect, {}, json({{"accessDeviceId", "20001"}, {"latencyInfo", latency}}));
    ASSERT_EQ(r.code(), 0) << r.body.toStdString();
    const QJsonObject info = r.info().toObject();
    const QJsonObject netConfig = info["netConfig"].toObject();
    const QJsonObject iface = netConfig["udpInterface"].toObject();
    const QJsonArray peers = netConfig["peers"].toArray();
    // The connect answer lists exactly one peer, the chosen relay.
    ASSERT_EQ(peers.size(), 1);
    const QJsonObject relay = peers.at(0).toObject();

    // Both keys decode to 32 bytes, the raw X25519 key size.
    EXPECT_EQ(fromBase64(iface["privateKey"].toString()).size(), 32);
    EXPECT_EQ(fromBase64(relay["publicKey"].toString()).size(), 32);
    // The interface address is given with a prefix length, hence the slash.
    EXPECT_TRUE(iface["address"].toString().contains('/'));
    // The relay with the lowest latency is the first peer.
    EXPECT_EQ(relay["endPoint"].toString(), "127.0.0.2:51820");
    EXPECT_FALSE(relay["allowedIps"].toString().isEmpty());
    const QJsonArray kvmList = info["kvmList"].toArray();
    ASSERT_EQ(kvmList.size(), 1);
    // kvmList names the connected device by its MAC and gives it a channel address under 10.88.
    EXPECT_EQ(kvmList.at(0)["mac"].toString(), "0200a1000001");
    EXPECT_TRUE(kvmList.at(0)["channelIp"].toString().startsWith("10.88."));
    EXPECT_FALSE(info["networkId"].toString().isEmpty());

    // The keys are real pairs: the private halves give the public ones.
    const SimResponse nets = client->control("GET", "/__sim/networks");
    // The networks control exposes the relay's private key and the client's public key, which the
    // cloud answer does not include; publicKeyOf derives each public half from its private half so
    // the two sides can be compared.
    const QJsonArray list = nets.json["networks"].toArray();
    ASSERT_EQ(list.size(), 1);
    const QJsonObject net = list.at(0).toObject();
    EXPECT_EQ(net["networkId"].toString(), info["networkId"].toString());
    EXPECT_EQ(publicKeyOf(iface["privateKey"].toString()), net["clientPublicKey"].toString());
    EXPECT_EQ(publicKeyOf(net["relay"]["privateKey"].toString()), relay["publicKey"].toString());
    // The client and the relay hold different key pairs.
    EXPECT_NE(net["clientPublicKey"].toString(), relay["publicKey"].toString());

    // A reconnect avoids the relay it is told to skip, with fresh client keys.
    const SimResponse again = client->call("POST", kReconnect, {},
                                           json({{"accessDeviceId", "20001"},
                                                 {"latencyInfo", latency},
                                                 {"skipServerNode", QJsonArray{"127.0.0.2"}}}));
    ASSERT_EQ(again.code(), 0);
    const QJsonObject againConfig = again.info()["netConfig"].toObject();
    EXPECT_EQ(againConfig["peers"][0]["endPoint"].toString(), "127.0.0.1:51820");
    EXPECT_NE(againConfig["udpInterface"]["privateKey"].toString(), iface["privateKey"].toString());

    // An offline device gets no network; a disconnect ends the one handed out.
    EXPECT_EQ(client->call("POST", kConnect, {}, json({{"accessDeviceId", "20003"}})).code(),
              10000005);
    // Disconnect uses PUT and names the device deviceId, not accessDeviceId. Ending the
    // reconnect's network leaves the list empty, so the reconnect replaced the first network
    // instead of adding a second.
    EXPECT_EQ(client
                  ->call("PUT", QStringLiteral("/sdwan/m-kvm/network/disconnect"), {},
                         json({{"deviceId", "20001"},
                               {"networkId", again.info()["networkId"].toString()}}))
                  .code(),
              0);
    EXPECT_TRUE(client->control("GET", "/__sim/networks").json["networks"].toArray().isEmpty());
}

TEST_F(CloudSimTest, BindingAnswersWithTheBindCodes) {
    ASSERT_FALSE(client->signIn("demo", "Demo1234!").isEmpty());
    const QString bind = QStringLiteral("/sdwan/m-kvm/bind");
    // Each case gives a MAC, a name, a serial and the expected envelope code. A 25-character name
    // gets the same code as an empty one. The upper-case, colon form of a MAC is looked up as
    // written and is not found. The only successful bind comes last, so every refusal before it
    // meets a device that is not yet bound.
    const struct {
        const char* mac;
        const char* name;
        const char* sn;
        int code;
    } cases[] = {
        {"0200a1000005", "Mine now", "", 50003187}, // bound to another account
        {"0200a1000007", "Spare", "", 50003199},    // offline
        {"0200a1000008", "Spare", "", 50003186},    // not in binding mode
        {"0200a10000ff", "Spare", "", 50003185},    // unknown to the cloud
        {"0200a1000006", "", "", 10000006},         // no name
        {"0200a1000006", "1234567890123456789012345", "", 10000006},
        {"02:00:A1:00:00:06", "Spare", "", 50003185}, // kept as the cloud has it
        {"0200a1000006", "Spare", "", 0},
    };
    // The MAC and name label any failure, since several cases share a MAC.
    for (const auto& c : cases)
        EXPECT_EQ(client
                      ->call("POST", bind, {},
                             json({{"mac", c.mac}, {"deviceName", c.name}, {"sn", c.sn}}))
                      .code(),
                  c.code)
            << c.mac << " " << c.name;
    // The successful bind raises the list from three devices to four.
    EXPECT_EQ(client->call("GET", kList).info().toArray().size(), 4);

    // Unbound, the device can be bound again by its serial number alone.
    const QString unbind = QStringLiteral("/sdwan/m-kvm/unbind");
    // Unbind needs the id and the MAC to belong together: 20006 with another device's MAC gets
    // -1007, and with 0200a1000006 it succeeds, so the new binding received id 20006.
    EXPECT_EQ(client->call("DELETE", unbind, {{"id", "20006"}, {"mac", "0200a1000007"}}).code(),
              -1007);
    ASSERT_EQ(client->call("DELETE", unbind, {{"id", "20006"}, {"mac", "0200a1000006"}}).code(), 0);
    EXPECT_EQ(client->call("GET", kList).info().toArray().size(), 3);
    // An empty MAC with a serial number binds by serial alone.
    EXPECT_EQ(client
                  ->call("POST", bind, {},
                         json({{"mac", ""}, {"deviceName", "By S/N"}, {"sn", "tq4spare00000006"}}))
                  .code(),
              0);

    // Restart takes the MAC in the query. It gets 0 for an online device, 10000005 (the offline
    // code from the connect test) and -1007 for a device bound elsewhere.
    const QString restart = QStringLiteral("/sdwan/m-kvm/restart");
    EXPECT_EQ(client->call("POST", restart, {{"mac", "0200a1000001"}}).code(), 0);
    EXPECT_EQ(client->call("POST", restart, {{"mac", "0200a1000003"}}).code(), 10000005);
    EXPECT_EQ(client->call("POST", restart, {{"mac", "0200a1000005"}}).code(), -1007);
}

TEST_F(CloudSimTest, EachRouteTakesOnlyItsEncodingMembersAndTypes) {
    ASSERT_FALSE(client->signIn("demo", "Demo1234!").isEmpty());
    // Every log line the simulator emits is collected, so each refusal can be checked for exactly
    // one matching entry.
    QStringList log;
    QObject::connect(sim.get(), &cloudsim::CloudSimulator::logLine,
                     [&](const QString& line) { log << line; });
    // One ciphertext is shared by the cases that need an encrypted password.
    const QString cipher = SimClient::rsaEncrypt("Demo1234!");
    // Each case holds a label, the request parts, whether the body goes as a form, and the text
    // the refusal's msg must contain.
    const struct {
        const char* name;
        QByteArray method;
        QString path;
        Pairs query;
        QByteArray body;
        bool form;
        const char* reason;
    } cases[] = {
        {"form operation as JSON",
         "POST",
         "/cloud-basic/cloud/v2/auth/login",
         {},
         json({{"name", "demo"}, {"password", cipher}, {"loginType", "kvm"}}),
         false,
         "content type"},
        {"JSON operation as a form",
         "POST",
         "/sdwan/m-kvm/bind",
         {},
         SimClient::form({{"mac", "0200a1000006"}, {"deviceName", "x"}, {"sn", ""}}),
         true,
         "content type"},
        {"unknown member",
         "PUT",
         "/sdwan/m-kvm/update",
         {},
         json({{"id", "20001"}, {"deviceName", "x"}, {"owner", "me"}}),
         false,
         "unknown member \"owner\""},
        {"text where a list goes",
         "POST",
         "/sdwan/m-kvm/network/connect",
         {},
         json({{"accessDeviceId", "20001"}, {"latencyInfo", "[]"}}),
         false,
         "\"latencyInfo\" is not an array"},
        {"number where a text goes",
         "PUT",
         "/sdwan/m-kvm/update",
         {},
         json({{"id", 20001}, {"deviceName", "x"}}),
         false,
         "\"id\" is not a text"},
        {"flag as text in JSON",
         "POST",
         "/cloud-basic/cloud/v2/user/check",
         {},
         json({{"code", "123456"}, {"token", "t"}, {"flag", "true"}}),
         false,
         "\"flag\" is not a boolean"},
        {"flag as a digit in a form",
         "PUT",
         "/cloud-api/cloud/user/security",
         {},
         SimClient::form({{"status", "0"}, {"flag", "1"}}),
         true,
         "\"flag\" is not a boolean"},
        {"unknown query parameter",
         "DELETE",
         "/sdwan/m-kvm/unbind",
         {{"id", "20006"}, {"force", "1"}},
         {},
         false,
         "unknown query parameter \"force\""},
        {"body where only a query goes",
         "POST",
         "/sdwan/m-kvm/restart",
         {{"mac", "0200a1000001"}},
         json({{"mac", "0200a1000001"}}),
         false,
         "unknown member \"mac\""},
    };
    // SCOPED_TRACE labels any failure with the case name, and the log is cleared each round so the
    // count of one refers to this request only.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const SimResponse r = client->call(c.method, c.path, c.query, c.body, c.form);
        EXPECT_EQ(r.status, 200);
        // Every refusal, whatever its reason, is HTTP 200 with code -1007; only msg and the log
        // line tell the reasons apart.
        EXPECT_EQ(r.code(), -1007);
        EXPECT_TRUE(r.json.value("msg").toString().contains(QLatin1String(c.reason)))
            << r.json.value("msg").toString().toStdString();
        // The filter looks for "refused ", the method, the path and ": ", for example "refused PUT
        // /sdwan/m-kvm/update: ".
        EXPECT_EQ(log.filter("refused " + c.method + " " + c.path + ": ").size(), 1)
            << log.join('\n').toStdString();
    }
}

TEST_F(CloudSimTest, TwoStepSignIn) {
    // The mailSent handler keeps the third argument, the code; the optional stays empty until a
    // mail is actually sent.
    std::optional<QString> mailed;
    QObject::connect(sim.get(), &cloudsim::CloudSimulator::mailSent,
                     [&](const QString&, const QString&, const QString& code) { mailed = code; });
    // The first step of signing in to the two-factor account from machine-2; it is called again
    // later to show that the machine has become trusted.
    auto firstStep = [&] {
        return client->call("POST", kLogin, {},
                            SimClient::form({{"name", "demo2fa"},
                                             {"password", SimClient::rsaEncrypt("Demo1234!")},
                                             {"deviceId", "machine-2"},
                                             {"loginType", "kvm"}}),
                            true);
    };
    const SimResponse r = firstStep();
    // -2010 asks for a second step: info holds a temporary token, and msg is JSON text naming the
    // user, parsed separately below.
    ASSERT_EQ(r.code(), -2010);
    const QString temporary = r.info().toString();
    ASSERT_FALSE(temporary.isEmpty());
    const QJsonObject who = QJsonDocument::fromJson(r.json["msg"].toString().toUtf8()).object();
    EXPECT_EQ(who["username"].toString(), "demo2fa");
    EXPECT_EQ(who["email"].toString(), "demo2fa@tessaro.local");

    // Builds the second-step request; trust fills flag, and withEmail adds the address, as the
    // mailed-code path below does.
    auto check = [&](const QString& code, const QString& token, bool trust, bool withEmail) {
        QJsonObject b{{"code", code},
                      {"token", token},
                      {"flag", trust},
                      {"loginDevice", "app"},
                      {"deviceInfo", QJsonObject{{"name", "test-pc"}}}};
        if (withEmail)
            b.insert("email", "demo2fa@tessaro.local");
        return client->call("POST", QStringLiteral("/cloud-basic/cloud/v2/user/check"), {},
                            json(b));
    };
    // A wrong code with the real temporary token gets -2011, and a code with an unknown token gets
    // -1008.
    EXPECT_EQ(check("000000", temporary, false, false).code(), -2011);
    EXPECT_EQ(check("123456", "not-a-token", false, false).code(), -1008);

    // The mailed code: requested by name and address, read from the simulator's mail.
    const SimResponse sent = client->call(
        "POST", QStringLiteral("/cloud-api/cloud/send/email"), {},
        SimClient::form({{"email", "demo2fa@tessaro.local"}, {"username", "demo2fa"}}), true);
    ASSERT_EQ(sent.code(), 0);
    ASSERT_TRUE(mailed.has_value());
    // The simulator's record of the last mailed code agrees with the signal's value.
    EXPECT_EQ(sim->lastMailCode("demo2fa@tessaro.local"), mailed);
    // Passing trust as true records the computer named test-pc as trusted.
    const SimResponse byMail = check(*mailed, temporary, true, true);
    ASSERT_EQ(byMail.code(), 0);
    ASSERT_TRUE(byMail.info().isString());

    // That computer is now trusted: its next sign-in needs no second step.
    EXPECT_EQ(firstStep().code(), 0);
    client->token = byMail.info().toString();
    const SimResponse trusted =
        client->call("GET", QStringLiteral("/cloud-api/cloud/trusted/getDevices"));
    ASSERT_EQ(trusted.info().toArray().size(), 1);
    EXPECT_EQ(trusted.info()[0]["name"].toString(), "test-pc");

    // Another computer still gets the check, and the authenticator code passes it.
    const SimResponse other =
        client->call("POST", kLogin, {},
                     SimClient::form({{"name", "demo2fa"},
                                      {"password", SimClient::rsaEncrypt("Demo1234!")},
                                      {"deviceId", "machine-3"}}),
                     true);
    ASSERT_EQ(other.code(), -2010);
    // authenticatorCode gives the account's current one-time code, and it completes the second
    // step without a mail.
    const auto totp = sim->authenticatorCode("demo2fa");
    ASSERT_TRUE(totp.has_value());
    EXPECT_EQ(check(*totp, other.info().toString(), false, false).code(), 0);
}

TEST_F(CloudSimTest, AccountChangesNeedAFreshAuthorization) {
    qint64 offsetMs = 0;
    // The simulator's clock becomes real time plus offsetMs, captured by reference, so moveClock
    // can shift it later; the client's offset moves in step so its signature timestamps follow the
    // simulator's clock.
    sim->setClock([&] { return QDateTime::currentMSecsSinceEpoch() + offsetMs; });
    auto moveClock = [&](qint64 ms) {
        offsetMs += ms;
        client->clockOffsetMs = offsetMs;
    };
    const QString isAuthorize = QStringLiteral("/cloud-basic/cloud/v2/user/isAuthorize");
    const QString password = QStringLiteral("/cloud-api/cloud/user/password");
    // Both password fields are sent RSA-encrypted, in a JSON body.
    auto newPassword = [&](const QByteArray& pw) {
        return client->call("POST", password, {},
                            json({{"password", SimClient::rsaEncrypt(pw)},
                                  {"repassword", SimClient::rsaEncrypt(pw)}}));
    };
    // Re-authentication with the account's password, which opens a time-limited authorization for
    // account changes.
    auto reauth = [&](const QByteArray& pw) {
        return client->call("POST", QStringLiteral("/cloud-api/cloud/auth/authentication"), {},
                            json({{"name", "demo"},
                                  {"deviceId", "machine-1"},
                                  {"password", SimClient::rsaEncrypt(pw)}}));
    };
    ASSERT_FALSE(client->signIn("demo", "Demo1234!").isEmpty());
    // Straight after sign-in there is no authorization: isAuthorize is false, a password change
    // gets -1023, and a wrong password on re-authentication gets -2004.
    EXPECT_EQ(client->call("GET", isAuthorize, {}, {}, true).info(), QJsonValue(false));
    EXPECT_EQ(newPassword("Better1234!").code(), -1023);
    EXPECT_EQ(reauth("wrong-one").code(), -2004);
    ASSERT_EQ(reauth("Demo1234!").code(), 0);
    EXPECT_EQ(client->call("GET", isAuthorize, {}, {}, true).info(), QJsonValue(true));

    // E-mail change: the current address first, then the new one, each by a mailed code.
    EXPECT_EQ(client
                  ->call("POST", QStringLiteral("/cloud-api/cloud/user/original/send"),
                         {{"email", "other@tessaro.local"}})
                  .code(),
              -2013);
    ASSERT_EQ(client
                  ->call("POST", QStringLiteral("/cloud-api/cloud/user/original/send"),
                         {{"email", "demo@tessaro.local"}})
                  .code(),
              0);
    const QString checkCurrent = QStringLiteral("/cloud-api/cloud/user/original/email");
    // A wrong code gets 10001046, and the code last mailed to the current address is accepted.
    EXPECT_EQ(client->call("POST", checkCurrent, {{"emailcode", "12"}}).code(), 10001046);
    ASSERT_EQ(
        client
            ->call("POST", checkCurrent, {{"emailcode", *sim->lastMailCode("demo@tessaro.local")}})
            .code(),
        0);
    // Once the current address is confirmed, a code is mailed to the new address, and the change
    // itself is a form carrying that code and an empty password.
    ASSERT_EQ(client
                  ->call("POST", QStringLiteral("/cloud-api/cloud/user/send"),
                         {{"email", "new@tessaro.local"}})
                  .code(),
              0);
    const SimResponse changed =
        client->call("POST", QStringLiteral("/cloud-api/cloud/user/email"), {},
                     SimClient::form({{"email", "new@tessaro.local"},
                                      {"emailcode", *sim->lastMailCode("new@tessaro.local")},
                                      {"password", ""}}),
                     true);
    ASSERT_EQ(changed.code(), 0);
    EXPECT_EQ(client->call("GET", QStringLiteral("/cloud-basic/cloud/v2/user"))
                  .info()["email"]
                  .toString(),
              "new@tessaro.local");

    // The authorization runs out; then the password rules, then the change ends the sessions.
    moveClock(cloudsim::SimApi::kAuthorizationMs + 1000);
    EXPECT_EQ(client->call("GET", isAuthorize, {}, {}, true).info(), QJsonValue(false));
    EXPECT_EQ(newPassword("Better1234!").code(), -1023);
    ASSERT_EQ(reauth("Demo1234!").code(), 0);
    // Once authorized again, an all-lowercase password gets -1014 and one with a space gets -1013,
    // and only then does a valid password succeed.
    EXPECT_EQ(newPassword("alllowercase").code(), -1014);
    EXPECT_EQ(newPassword("Better 1234!").code(), -1013);
    ASSERT_EQ(newPassword("Better1234!").code(), 0);
    // The password change ends the existing session, and the new password signs in.
    EXPECT_EQ(client->call("GET", kList).code(), -1002);
    EXPECT_FALSE(client->signIn("demo", "Better1234!").isEmpty());
}

TEST_F(CloudSimTest, RegistrationAndTwoFactorSetup) {
    // Requests the registration code for the new address; the simulator records it for
    // lastMailCode.
    const SimResponse sent =
        client->call("POST", QStringLiteral("/cloud-basic/cloud/v2/user/auth/send"), {},
                     SimClient::form({{"email", "new.user@tessaro.local"}}), true);
    ASSERT_EQ(sent.code(), 0);
    auto registration = [&](const QString& name, const QString& code) {
        return client->call("POST", QStringLiteral("/cloud-basic/cloud/v2/user/register"), {},
                            json({{"name", name},
                                  {"password", SimClient::rsaEncrypt("Newuser1234")},
                                  {"rePassword", SimClient::rsaEncrypt("Newuser1234")},
                                  {"email", "new.user@tessaro.local"},
                                  {"verificationCode", code},
                                  {"phone", ""},
                                  {"phonecode", ""},
                                  {"region", "jp"}}));
    };
    // Each check runs with the same wrong code: a taken name gets -2005 and a malformed name gets
    // 10001033, not -2007, so names are checked before the code.
    EXPECT_EQ(registration("demo2fa", "000000").code(), -2005);
    EXPECT_EQ(registration("_bad", "000000").code(), 10001033);
    EXPECT_EQ(registration("newuser", "000000").code(), -2007);
    ASSERT_EQ(registration("newuser", *sim->lastMailCode("new.user@tessaro.local")).code(), 0);
    ASSERT_FALSE(client->signIn("newuser", "Newuser1234").isEmpty());
    // A newly registered account has no devices.
    EXPECT_TRUE(client->call("GET", kList).info().toArray().isEmpty());

    // Two-factor setup: the key of "qr", confirmed by its current code.
    const SimResponse security =
        client->call("GET", QStringLiteral("/cloud-api/cloud/user/security"), {}, {}, true);
    EXPECT_EQ(security.info()["security"].toInt(-1), 0);
    // The qr member is an otpauth URI carrying the authenticator key.
    const QString qr = security.info()["qr"].toString();
    EXPECT_TRUE(qr.startsWith("otpauth://totp/")) << qr.toStdString();
    // Re-authenticates before changing security; the result is not checked.
    client->call("POST", QStringLiteral("/cloud-api/cloud/auth/authentication"), {},
                 json({{"name", "newuser"}, {"password", SimClient::rsaEncrypt("Newuser1234")}}));
    const QString modify = QStringLiteral("/cloud-api/cloud/user/security");
    // Turns two-factor on with the authenticator's code, trusting this computer as test-pc under
    // deviceId test-machine.
    auto enable = [&](const QString& code) {
        return client->call("PUT", modify, {},
                            SimClient::form({{"code", code},
                                             {"status", "1"},
                                             {"type", "1"},
                                             {"name", "test-pc"},
                                             {"flag", "true"},
                                             {"deviceId", "test-machine"}}),
                            true);
    };
    // A wrong code gets -2011, and the simulator's current code succeeds.
    EXPECT_EQ(enable("000000").code(), -2011);
    ASSERT_EQ(enable(*sim->authenticatorCode("newuser")).code(), 0);
    EXPECT_EQ(client->call("GET", modify, {}, {}, true).info()["security"].toInt(), 1);
    // This computer is trusted; another one gets the two-step check.
    const QString authorizedToken = client->token;
    SimClient elsewhere(sim->baseUrl());
    // With two-factor on, signIn from an untrusted machine returns an empty token, while this
    // client signs in again without a second step.
    EXPECT_TRUE(elsewhere.signIn("newuser", "Newuser1234", "machine-other").isEmpty());
    EXPECT_FALSE(client->signIn("newuser", "Newuser1234").isEmpty());
    const QString freshToken = client->token;

    // Removing the trusted computer takes the authorized session.
    client->token = authorizedToken;
    const QString trusted = QStringLiteral("/cloud-api/cloud/trusted/getDevices");
    const QJsonArray devices = client->call("GET", trusted).info().toArray();
    ASSERT_EQ(devices.size(), 1);
    const QString remove = QStringLiteral("/cloud-api/cloud/trusted/removeDevices");
    // Removing the trusted entry succeeds once; the same id a second time gets -1007, and the list
    // is left empty.
    EXPECT_EQ(client->call("DELETE", remove, {{"id", devices[0]["id"].toString()}}).code(), 0);
    EXPECT_EQ(client->call("DELETE", remove, {{"id", devices[0]["id"].toString()}}).code(), -1007);
    EXPECT_TRUE(client->call("GET", trusted).info().toArray().isEmpty());
    // The fresh token is used from here on, because removing the trusted computer took the
    // authorized session.
    client->token = freshToken;

    // Password reset mails go to registered addresses only.
    const QString reset = QStringLiteral("/cloud-basic/cloud/v2/user/password/reset");
    // An unknown address gets 2008, which is positive, unlike most refusals here.
    EXPECT_EQ(client->call("POST", reset, {{"email", "nobody@tessaro.local"}}, {}, true).code(),
              2008);
    EXPECT_EQ(client->call("POST", reset, {{"email", "new.user@tessaro.local"}}, {}, true).code(),
              0);

    // Re-authentication with two-factor on: a ticket that refuses a wrong code, then expires.
    const SimResponse ticket = client->call(
        "POST", QStringLiteral("/cloud-api/cloud/auth/authentication"), {},
        json({{"name", "newuser"}, {"password", SimClient::rsaEncrypt("Newuser1234")}}));
    // With two-factor on, re-authentication returns -2010 and a ticket in info, which
    // checkSecurity must then confirm.
    ASSERT_EQ(ticket.code(), -2010);
    const QString checkSecurity = QStringLiteral("/cloud-api/cloud/auth/checkSecurity");
    auto checkTicket = [&](const QString& code) {
        return client->call("POST", checkSecurity, {},
                            json({{"code", code},
                                  {"token", ticket.info().toString()},
                                  {"phone", ""},
                                  {"email", ""}}));
    };
    EXPECT_EQ(checkTicket("000000").code(), -2011);
    // A new clock is set one second past kTicketMs; the correct current code then gets -1011, so
    // an expired ticket is refused even with the right code.
    qint64 offsetMs = cloudsim::SimApi::kTicketMs + 1000;
    sim->setClock([&] { return QDateTime::currentMSecsSinceEpoch() + offsetMs; });
    client->clockOffsetMs = offsetMs;
    EXPECT_EQ(checkTicket(*sim->authenticatorCode("newuser")).code(), -1011);
}

TEST_F(CloudSimTest, TestControlsTakeEffect) {
    ASSERT_FALSE(client->signIn("demo", "Demo1234!").isEmpty());

    // Delay: the reply comes late and is the real one.
    ASSERT_EQ(
        client->control("POST", "/__sim/faults", {{"path", kList}, {"delayMs", 400}, {"count", 1}})
            .status,
        200);
    const SimResponse slow = client->call("GET", kList);
    EXPECT_EQ(slow.code(), 0);
    // The delayed reply is the real one, and the next call is quick again, so count 1 is used up
    // by a single request.
    EXPECT_GE(slow.elapsedMs, 400);
    EXPECT_LT(client->call("GET", kList).elapsedMs, 400);

    // An envelope code, once; then the operation answers normally again.
    client->control("POST", "/__sim/faults", {{"path", kList}, {"code", 9999}, {"count", 1}});
    // The envelope-code fault applies once, then the list answers 0 again.
    EXPECT_EQ(client->call("GET", kList).code(), 9999);
    EXPECT_EQ(client->call("GET", kList).code(), 0);

    // An HTTP status with an envelope body, an HTML page with status 200,
    // an empty body, a body that is not JSON.
    client->control("POST", "/__sim/faults", {{"path", kList}, {"status", 500}, {"count", 1}});
    const SimResponse failed = client->call("GET", kList);
    EXPECT_EQ(failed.status, 500);
    // With status 500 the body is still an envelope, and its code reads -1.
    EXPECT_EQ(failed.code(), -1);
    client->control("POST", "/__sim/faults", {{"path", kList}, {"reply", "html"}, {"count", 1}});
    const SimResponse html = client->call("GET", kList);
    EXPECT_EQ(html.status, 200);
    EXPECT_TRUE(html.contentType.startsWith("text/html"));
    EXPECT_TRUE(html.body.contains("<html"));
    client->control("POST", "/__sim/faults", {{"path", kList}, {"reply", "empty"}, {"count", 1}});
    EXPECT_TRUE(client->call("GET", kList).body.isEmpty());
    // This fault covers every path and gives no count; the DELETE that follows clears the faults,
    // after which the list answers 0.
    client->control("POST", "/__sim/faults", {{"path", "*"}, {"reply", "invalid-json"}});
    const QByteArray broken = client->call("GET", kList).body;
    EXPECT_FALSE(broken.isEmpty());
    EXPECT_TRUE(QJsonDocument::fromJson(broken).isNull());
    client->control("DELETE", "/__sim/faults");
    EXPECT_EQ(client->call("GET", kList).code(), 0);

    // Rejected token: every later call with it gets the code.
    const SimResponse rejected = client->control("POST", "/__sim/reject-token", {});
    // The control reports one token rejected, and that token then gets -1002 by default, or the
    // code passed, here -1010, for a token issued later.
    EXPECT_EQ(rejected.json["rejected"].toInt(), 1);
    EXPECT_EQ(client->call("GET", kList).code(), -1002);
    client->signIn("demo", "Demo1234!");
    client->control("POST", "/__sim/reject-token", {{"code", -1010}});
    EXPECT_EQ(client->call("GET", kList).code(), -1010);

    // Bad control input is refused, not guessed at.
    EXPECT_EQ(client->control("POST", "/__sim/faults", {{"path", kList}}).status, 400);
    EXPECT_EQ(client->control("POST", "/__sim/faults", {{"path", kList}, {"status", 799}}).status,
              400);
}

TEST_F(CloudSimTest, RequestLogShowsExactlyWhatWasSent) {
    // The log is cleared first, so exactly the two requests below are recorded.
    client->control("DELETE", "/__sim/requests");
    // The form is built by hand so that the logged body can be compared byte for byte; the
    // ciphertext is percent-encoded because Base64 contains +, / and =.
    const QByteArray form =
        "name=demo&password=" + QUrl::toPercentEncoding(SimClient::rsaEncrypt("Demo1234!")) +
        "&loginType=kvm";
    // The query value containing a plus sign is logged exactly as given, and the sign-in is then
    // refused because it takes no query.
    client->call("POST", kLogin, {{"e", "a+b@x.io"}}, form, true);
    // Unbind without a token gets -1002, and its raw query is logged as sent.
    client->call("DELETE", QStringLiteral("/sdwan/m-kvm/unbind"), {{"id", "20001"}, {"mac", "m"}});

    const SimResponse log = client->control("GET", "/__sim/requests");
    const QJsonArray requests = log.json["requests"].toArray();
    ASSERT_EQ(requests.size(), 2);
    const QJsonObject login = requests.at(0).toObject();
    EXPECT_EQ(login["method"].toString(), "POST");
    EXPECT_EQ(login["path"].toString(), kLogin);
    EXPECT_EQ(login["body"].toString().toUtf8(), form);
    // Header names are logged in lower case, and a token header is present but empty when signed
    // out.
    EXPECT_EQ(login["headers"]["content-type"].toString(),
              "application/x-www-form-urlencoded;charset=utf-8");
    EXPECT_TRUE(login["headers"].toObject().contains("signature"));
    EXPECT_EQ(login["headers"]["token"].toString(), "");
    // The form is logged as ordered name and value pairs, so [2][1] is the value of the third
    // field.
    EXPECT_EQ(login["form"][0][0].toString(), "name");
    EXPECT_EQ(login["form"][2][1].toString(), "kvm");
    EXPECT_EQ(login["query"][0][1].toString(), "a+b@x.io");
    EXPECT_EQ(login["code"].toInt(), -1007); // the sign-in takes no query
    const QJsonObject unbind = requests.at(1).toObject();
    EXPECT_EQ(unbind["method"].toString(), "DELETE");
    EXPECT_EQ(unbind["rawQuery"].toString(), "id=20001&mac=m");
    EXPECT_EQ(unbind["code"].toInt(), -1002);
    // Filtered by path.
    EXPECT_EQ(
        client->control("GET", "/__sim/requests?path=" + kLogin).json["requests"].toArray().size(),
        1);
}

TEST_F(CloudSimTest, StateFileKeepsChangesAndSurvivesCorruption) {
    const QString path = QDir(testsupport::scratchRoot()).filePath("sim-state.json");
    // The fixture's simulator is destroyed first, so only the new one uses the state file.
    sim.reset();
    start(path);
    ASSERT_FALSE(client->signIn("demo", "Demo1234!").isEmpty());
    ASSERT_EQ(client
                  ->call("PUT", QStringLiteral("/sdwan/m-kvm/update"), {},
                         json({{"id", "20002"}, {"deviceName", "Renamed"}}))
                  .code(),
              0);
    // The state file is readable by neither the group nor others.
    EXPECT_EQ(int(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)),
              0);
    // The plain password never reaches the file.
    EXPECT_FALSE(testsupport::readFile(path).contains("Demo1234!"));

    // A new simulator on the same file knows the rename and the session.
    const QString token = client->token;
    sim.reset();
    start(path);
    // A session issued by the earlier simulator is reused against the new one.
    client->token = token;
    const SimResponse detail =
        client->call("GET", QStringLiteral("/sdwan/m-kvm/getById"), {{"id", "20002"}});
    EXPECT_EQ(detail.info()["deviceName"].toString(), "Renamed");

    // An unreadable file is kept aside and the simulator starts from the demo data.
    sim.reset();
    ASSERT_TRUE(testsupport::writeFile(path, "{ not json"));
    start(path);
    // The unreadable content is moved aside byte for byte to a .corrupt file, and sign-in works on
    // the demo data.
    EXPECT_EQ(testsupport::readFile(path + ".corrupt"), QByteArray("{ not json"));
    EXPECT_FALSE(client->signIn("demo", "Demo1234!").isEmpty());
}

TEST_F(CloudSimTest, PublishesTheVersionFileItIsGiven) {
    // Four channel paths for the version file, each checked the same way.
    const QStringList paths{"/app/kvm/app_version.json", "/app/kvm/app_version_cn.json",
                            "/app/kvm/app_version_cnTest.json", "/app/kvm/app_version_test.json"};
    // By default none is published.
    for (const QString& path : paths)
        EXPECT_EQ(client->call("GET", path).status, 404) << path.toStdString();

    // The one `make run` publishes, at every channel's path.
    const QString published = QStringLiteral(TESSARO_BINARY_DIR "/cloud-sim/app_version.json");
    const QByteArray bytes = testsupport::readFile(published);
    ASSERT_TRUE(QJsonDocument::fromJson(bytes).isObject());
    sim.reset();
    start({}, published);
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const SimResponse got = client->call("GET", path);
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(got.contentType, "application/json");
        EXPECT_EQ(got.body, bytes);
        // Each version path serves the file's exact bytes as application/json to GET, and refuses
        // POST with 405.
        EXPECT_EQ(client->call("POST", path).status, 405);
    }
    // A path outside the four gets 404 even with a file published.
    EXPECT_EQ(client->call("GET", QStringLiteral("/app/kvm/app_version_other.json")).status, 404);

    // A file that cannot be published stops the start, naming it.
    const QString bad = QDir(testsupport::scratchRoot()).filePath("bad_version.json");
    // Three bad inputs: a null array stands for a file that does not exist, then a JSON array,
    // then text that is not JSON. Each start must fail with an error that names the file.
    for (const QByteArray& text : {QByteArray(), QByteArray("[1]"), QByteArray("{ not json")}) {
        SCOPED_TRACE(text.toStdString());
        const QString file = text.isNull() ? bad + ".missing" : bad;
        if (!text.isNull()) {
            ASSERT_TRUE(testsupport::writeFile(file, text));
        }
        // A separate local simulator, so the fixture's running instance is not disturbed.
        cloudsim::CloudSimulator refused;
        cloudsim::SimOptions options;
        options.port = 0;
        options.echo = false;
        options.versionFile = file;
        const cloudsim::StartResult started = refused.start(options);
        EXPECT_FALSE(started.ok);
        EXPECT_TRUE(started.error.contains(file)) << started.error.toStdString();
    }
}

TEST(CloudSimProgram, PrintsItsPortAndServes) {
    QProcess proc;
    proc.setProgram(testsupport::binPath("tessaro-cloud-sim"));
    // Port 0 makes the program pick its own port, which it prints on a "listening on" line.
    proc.setArguments({"--port", "0"});
    proc.start();
    ASSERT_TRUE(proc.waitForStarted(10000));
    QString port;
    // MultilineOption lets ^ and $ match each line; standard output is accumulated because the
    // line may arrive in pieces, and the loop ends once the port is found or no output comes for
    // ten seconds.
    const QRegularExpression re(QStringLiteral("^listening on https://localhost:(\\d+)$"),
                                QRegularExpression::MultilineOption);
    QByteArray out;
    while (port.isEmpty() && proc.waitForReadyRead(10000)) {
        out += proc.readAllStandardOutput();
        const auto m = re.match(QString::fromUtf8(out));
        if (m.hasMatch())
            port = m.captured(1);
    }
    ASSERT_FALSE(port.isEmpty()) << out.toStdString();
    SimClient client(QStringLiteral("https://localhost:") + port);
    // An empty signature is refused with -6008, as in BadSignatureIsRefused, and a normal sign-in
    // then succeeds against the separate process.
    EXPECT_EQ(client.call("GET", kList, {}, {}, false, QString()).code(), -6008);
    EXPECT_FALSE(client.signIn("demo", "Demo1234!").isEmpty());
    // The process is asked to stop, and the test checks that it exits within ten seconds.
    proc.terminate();
    EXPECT_TRUE(proc.waitForFinished(10000));
}

} // namespace
