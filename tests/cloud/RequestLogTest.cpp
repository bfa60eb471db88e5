// The request log: the shape of its entries, and no secret in it over a
// scripted sign-in, two-step check, security read and network connect.
#include "core/log/LogData.h"
#include "core/storage/AppGlobalData.h"
#include "tests/cloud/CloudTestEnv.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

using namespace cloudtest;

namespace {

class RequestLogTest : public CloudTest {
protected:
    // Base setup runs first, then the memory log is enabled and emptied so each test starts with
    // no entries; teardown disables it before the base teardown.
    void SetUp() override {
        CloudTest::SetUp();
        LogData::setMemoryLogEnabled(true);
        LogData::clearMemoryLog();
    }
    void TearDown() override {
        LogData::setMemoryLogEnabled(false);
        CloudTest::TearDown();
    }
    // Oldest first.
    static QStringList entries() {
        // Walks the list from its end, so entry 0 is a call's request entry and entry 1 its reply
        // or failure.
        QStringList out;
        const QList<LogData> list = LogData::memoryLog();
        for (auto it = list.crbegin(); it != list.crend(); ++it)
            out << it->log;
        return out;
    }
};

} // namespace

TEST_F(RequestLogTest, EntriesOfAGetAReplyAndAFailure) {
    ASSERT_FALSE(signIn().isEmpty());
    // Cleared after signing in, so only the next call's two entries remain.
    LogData::clearMemoryLog();
    const QString uri = sim.baseUrl() + "/sdwan/m-kvm/serverNode";

    await(api.getServerNode());
    QStringList log = entries();
    ASSERT_EQ(log.size(), 2);
    // A GET's request entry holds just the URI line.
    EXPECT_EQ(log.at(0), "*** Request ***\nuri: " + uri + "\n");
    // With no parameters the "Request Data" line is empty; the reply text follows as JSON, ending
    // in "}" and a blank line.
    EXPECT_TRUE(log.at(1).startsWith("*** Response ***\nuri: " + uri +
                                     "\nRequest Data: \nResponse Text:\n{"))
        << log.at(1).toStdString();
    EXPECT_TRUE(log.at(1).endsWith("}\n\n"));

    // Refused by the envelope: still a reply entry.
    LogData::clearMemoryLog();
    await(api.getDeviceDetail("99999"));
    log = entries();
    ASSERT_EQ(log.size(), 2);
    // The id travels in the query, yet the entry also lists it as request data, in the unquoted
    // log form.
    EXPECT_TRUE(log.at(1).startsWith("*** Response ***\nuri: " + sim.baseUrl() +
                                     "/sdwan/m-kvm/getById?id=99999\nRequest Data: {id: 99999}\n"));

    // HTTP 500: a failure entry.
    LogData::clearMemoryLog();
    // One HTTP 500 on this path; a count of 1 leaves later calls untouched.
    control->fault({{"path", "/sdwan/m-kvm/serverNode"}, {"status", 500}, {"count", 1}});
    await(api.getServerNode());
    log = entries();
    ASSERT_EQ(log.size(), 2);
    // The failure entry takes the reply entry's place: its title carries a colon, and the failure
    // kind sits in brackets.
    EXPECT_EQ(log.at(1), "*** TransportFailure ***:\nuri: " + uri +
                             "\nRequest Data: \nTransportFailure [response]: HTTP status 500\n");
}

TEST_F(RequestLogTest, NoSecretReachesTheLog) {
    // Every value that must not appear is gathered here, then both the log file and the memory log
    // are searched for each one.
    QStringList secrets = {"Demo1234!"};

    // Sign-in that needs the two-step check, then the check with the
    // authenticator code.
    const UntypedResponse first = await(api.login("demo2fa", "Demo1234!"));
    // -2010 is the reply asking for the two-step check; its "info" holds the temporary value
    // passed along with the code.
    ASSERT_EQ(first.code, -2010);
    const QString temporary = first.response->body.json.toObject().value("info").toString();
    ASSERT_FALSE(temporary.isEmpty());
    secrets << temporary;
    const QString code = sim.authenticatorCode("demo2fa").value_or(QString());
    ASSERT_EQ(code.size(), 6);
    secrets << code;
    const UntypedResponse checked = await(api.authCheck2FA(code, std::nullopt, false, temporary));
    ASSERT_TRUE(checked.successed()) << checked.msg.toStdString();
    secrets << checked.data->toString();

    // The security read of an account with two-factor off shows its secret.
    const QString token = signIn();
    ASSERT_FALSE(token.isEmpty());
    secrets << token;
    const UntypedResponse security = await(api.getSecurity());
    ASSERT_TRUE(security.successed());
    const QString qr = security.data->toObject().value("qr").toString();
    ASSERT_FALSE(qr.isEmpty());
    // Both the whole qr URL and its "secret" query value are collected.
    secrets << qr << QUrlQuery(QUrl(qr)).queryItemValue("secret");

    // Re-authentication and the security check, then a network.
    const UntypedResponse reauth = await(api.authenticationPassword("Demo1234!", "demo"));
    ASSERT_TRUE(reauth.successed()) << reauth.msg.toStdString();
    const BaseResponse<NetConfigM> network = await(api.connect("20001", std::nullopt));
    ASSERT_TRUE(network.successed());
    // The private key alone, and the full configuration text that holds it.
    secrets << *network.data->netConfig->updInterface->privateKey;
    secrets << network.data->netConfig->wireGuardConfig();

    // Everything that went over the wire as a password or a signature.
    for (const QJsonValue& v : sim.requestLog()) {
        const QJsonObject entry = v.toObject();
        secrets << entry.value("headers").toObject().value("signature").toString();
        for (const QJsonValue& pair : entry.value("form").toArray())
            if (pair.toArray().at(0).toString() == "password")
                secrets << pair.toArray().at(1).toString();
        const QJsonObject body =
            QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object();
        if (body.contains("password"))
            secrets << body.value("password").toString();
    }
    // Empty strings are dropped: every text contains one, so each check on it would fail.
    secrets.removeAll(QString());

    const QString file = logFileText();
    // These asserts show the file really holds request entries and the masked password, so an
    // empty log cannot pass.
    ASSERT_TRUE(file.contains("*** Request ***"));
    ASSERT_TRUE(file.contains("/cloud-basic/cloud/v2/user/check"));
    ASSERT_TRUE(file.contains("Request Data: {name: demo2fa, password: ******"));
    const QString memory = entries().join("\n");
    for (const QString& secret : secrets) {
        EXPECT_FALSE(file.contains(secret)) << "in the log file: " << secret.toStdString();
        EXPECT_FALSE(memory.contains(secret)) << "in the log view: " << secret.toStdString();
    }
}

TEST_F(RequestLogTest, ConnectGivesTheExactConfigurationText) {
    ASSERT_FALSE(signIn().isEmpty());
    const BaseResponse<NetConfigM> r = await(api.connect("20001", std::nullopt));
    ASSERT_TRUE(r.successed());
    ASSERT_FALSE(sim.networks().isEmpty());
    const cloudsim::SimNetwork& n = sim.networks().last();
    EXPECT_EQ(r.data->networkId, n.networkId);
    // Built from the simulator's record of the last network made; the listen port, allowed range
    // and keepalive are fixed values.
    const QString expected = "[Interface]\n"
                             "PrivateKey = " +
                             n.clientPrivateKey +
                             "\n"
                             "Address = " +
                             n.clientAddress +
                             "\n"
                             "ListenPort = 51852\n"
                             "\n"
                             "[Peer]\n"
                             "PublicKey = " +
                             n.relay.publicKey +
                             "\n"
                             "Endpoint = " +
                             n.relay.ipv4 + ":" + QString::number(n.relay.port) +
                             "\n"
                             "AllowedIPs = 10.88.0.0/16\n"
                             "PersistentKeepalive = 25\n"
                             "\n";
    EXPECT_EQ(r.data->netConfig->wireGuardConfig(), expected);
    // A device's channel IP, looked up by its id, must match the simulator's.
    EXPECT_EQ(r.data->getDeviceChannelIp(QString("0200a1000001")), n.channelIp);
}
