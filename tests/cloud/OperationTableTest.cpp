// Every operation of the facade against the simulator: what goes on the wire
// (method, path, query, body with its member order, content type, the RSA
// fields and the signature), and which of the two flags it carries.
#include "cloud/http/BaseDio.h"
#include "core/device/DesktopInfoSources.h"
#include "core/device/DesktopInfoUtil.h"
#include "core/storage/AppGlobalData.h"
#include "l10n/S.h"
#include "tests/cloud/CloudTestEnv.h"

#include <QDateTime>
#include <QJsonDocument>
#include <functional>

using namespace cloudtest;

namespace {

// One body member as expected on the wire: for JSON the value's JSON text,
// for a form its plain text; an RSA member holds the plain text it encrypts.
struct Field {
    QString key;
    QString value;
    // When set, the wire carries cipher text, and the check decrypts it back to this plain value.
    bool rsa = false;
};

// One facade operation: the call that sends it, the request expected on the wire, and its two
// flags. The flags say whether a failure is shown as a toast and whether a loading indicator is
// shown.
struct OpCase {
    QString name;
    // Every call is wrapped by asCore into a task of the untyped core, so operations with
    // different models fit into one list.
    std::function<QCoro::Task<BaseResponseCore>()> call;
    QByteArray method;
    QString path;
    QString rawQuery;
    bool json = true;
    // An empty optional means no body at all; an empty list would still mean a body was expected.
    std::optional<QList<Field>> body; // none: no body at all
    bool showError = true;
    bool showLoading = true;
};

// Gives a string's JSON text, quotes and escapes included. It encodes a one-element array and
// strips the brackets: "20001" gives ["20001"], then "20001" with its quotes.
QString js(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// The exact header values: the form one has no blank before "charset", and the checks compare the
// text exactly.
const QString kJson = QStringLiteral("application/json; charset=utf-8");
const QString kForm = QStringLiteral("application/x-www-form-urlencoded;charset=utf-8");

// The lambdas keep a reference to api, so the list must not outlive it. clientId().value() throws
// when no client id is known, so device info must already be loaded.
QList<OpCase> operations(Tessaro& api) {
    const QString id = DesktopInfoUtil::clientId().value();
    const QString host = QStringLiteral("testhost");
    // OrderedJson keeps members in the order they were added, which is the order the expected
    // latencyText spells out.
    const LatencyInfo latency = {OrderedJson()
                                     .add("regionCode", QJsonValue("jp"))
                                     .add("ipv4", QJsonValue("127.0.0.1"))
                                     .add("latencyTime", QJsonValue("12"))};
    const QString latencyText =
        QStringLiteral(R"([{"regionCode":"jp","ipv4":"127.0.0.1","latencyTime":"12"}])");
    using F = QList<Field>;
    // Each entry lists, in order: name, call, method, path, raw query, JSON or form, body members,
    // show-error flag, show-loading flag. Query values are expected percent-encoded, so "+"
    // becomes %2B and "@" becomes %40.
    return {
        {"disconnect", [&api] { return asCore(api.disconnect("20001", "net-1")); }, "PUT",
         "/sdwan/m-kvm/network/disconnect", "", true,
         F{{"deviceId", js("20001")}, {"networkId", js("net-1")}}, false, false},
        {"bindDevice",
         [&api] { return asCore(api.bindDevice("My KVM", "0200a1000006", "tq4spare00000006")); },
         "POST", "/sdwan/m-kvm/bind", "", true,
         F{{"mac", js("0200a1000006")},
           {"deviceName", js("My KVM")},
           {"sn", js("tq4spare00000006")}},
         false, false},
        {"getDeviceDetail", [&api] { return asCore(api.getDeviceDetail("20001")); }, "GET",
         "/sdwan/m-kvm/getById", "id=20001", true, F{{"id", js("20001")}}, true, true},
        {"modifyDevice", [&api] { return asCore(api.modifyDevice("Office KVM 2", "20001")); },
         "PUT", "/sdwan/m-kvm/update", "", true,
         F{{"id", js("20001")}, {"deviceName", js("Office KVM 2")}}, true, false},
        {"getBindList", [&api] { return asCore(api.getBindList(true, false)); }, "GET",
         "/sdwan/m-kvm/list", "", true, std::nullopt, true, false},
        {"getServerNode", [&api] { return asCore(api.getServerNode()); }, "GET",
         "/sdwan/m-kvm/serverNode", "", true, std::nullopt, false, false},
        {"unbindDevice", [&api] { return asCore(api.unbindDevice("20099", "0200a1000099")); },
         "DELETE", "/sdwan/m-kvm/unbind", "id=20099&mac=0200a1000099", true, std::nullopt, true,
         true},
        {"connect", [&api, latency] { return asCore(api.connect("20001", latency)); }, "POST",
         "/sdwan/m-kvm/network/connect", "", true,
         F{{"accessDeviceId", js("20001")}, {"latencyInfo", latencyText}}, false, false},
        {"reconnect",
         [&api, latency] {
             // A skip list with one address is expected on the wire as a one-element JSON array.
             return asCore(api.reconnect("20001", latency,
                                         QList<std::optional<QString>>{QString("127.0.0.1")}));
         },
         "POST", "/sdwan/m-kvm/network/reconnect", "", true,
         F{{"accessDeviceId", js("20001")},
           {"latencyInfo", latencyText},
           {"skipServerNode", R"(["127.0.0.1"])"}},
         false, false},
        {"restartDevice", [&api] { return asCore(api.restartDevice("0200a1000001")); }, "POST",
         "/sdwan/m-kvm/restart", "mac=0200a1000001", true, std::nullopt, true, true},
        {"getAuthorizeStatus", [&api] { return asCore(api.getAuthorizeStatus()); }, "GET",
         "/cloud-basic/cloud/v2/user/isAuthorize", "", false, std::nullopt, true, true},
        {"getUserInfo", [&api] { return asCore(api.getUserInfo()); }, "GET",
         "/cloud-basic/cloud/v2/user", "", true, std::nullopt, true, false},
        {"authCheck2FA",
         [&api] {
             // The flag goes out as a JSON true, not as a string. deviceInfo is an object holding
             // the host name from the installed desktop info.
             return asCore(
                 api.authCheck2FA("123456", QString("demo2fa@tessaro.local"), true, "tmp-token"));
         },
         "POST", "/cloud-basic/cloud/v2/user/check", "", true,
         F{{"code", js("123456")},
           {"token", js("tmp-token")},
           {"flag", "true"},
           {"email", js("demo2fa@tessaro.local")},
           {"loginDevice", js("app")},
           {"deviceInfo", QStringLiteral(R"({"name":"testhost"})")}},
         true, true},
        {"login", [&api] { return asCore(api.login("demo", "Demo1234!")); }, "POST",
         "/cloud-basic/cloud/v2/auth/login", "", false,
         F{{"name", "demo"},
           {"password", "Demo1234!", true},
           {"deviceId", id},
           {"loginType", "kvm"}},
         true, true},
        {"registerUser",
         [&api] {
             // The repeat password differs from the password, which is why the simulator answers
             // 10001034. Phone members with no value are still sent as empty strings.
             return asCore(api.registerUser("new@x.test", "111111", "newuser", "Pass1234!", "US",
                                            "Pass1234?"));
         },
         "POST", "/cloud-basic/cloud/v2/user/register", "", true,
         F{{"name", js("newuser")},
           {"password", "Pass1234!", true},
           {"rePassword", "Pass1234?", true},
           {"email", js("new@x.test")},
           {"verificationCode", js("111111")},
           {"phone", js("")},
           {"phonecode", js("")},
           {"region", js("US")}},
         true, true},
        {"sendEmailCode", [&api] { return asCore(api.sendEmailCode("new+1@x.test")); }, "POST",
         "/cloud-basic/cloud/v2/user/auth/send", "", false, F{{"email", "new+1@x.test"}}, true,
         true},
        {"resetPasswordByEmail",
         [&api] { return asCore(api.resetPasswordByEmail("demo+x@tessaro.local")); }, "POST",
         "/cloud-basic/cloud/v2/user/password/reset", "email=demo%2Bx%40tessaro.local", false,
         std::nullopt, true, true},
        {"userCheckOriginalEmail", [&api] { return asCore(api.userCheckOriginalEmail("654321")); },
         "POST", "/cloud-api/cloud/user/original/email", "emailcode=654321", true, std::nullopt,
         true, true},
        {"userSendOriginalEmail",
         [&api] { return asCore(api.userSendOriginalEmail("demo@tessaro.local")); }, "POST",
         "/cloud-api/cloud/user/original/send", "email=demo%40tessaro.local", true, std::nullopt,
         true, true},
        {"getSecurity", [&api] { return asCore(api.getSecurity()); }, "GET",
         "/cloud-api/cloud/user/security", "", false, std::nullopt, true, false},
        {"getTrushtedDevices", [&api] { return asCore(api.getTrushtedDevices()); }, "GET",
         "/cloud-api/cloud/trusted/getDevices", "", true, std::nullopt, true, false},
        {"authenticationPassword",
         [&api] { return asCore(api.authenticationPassword("Demo1234!", "demo")); }, "POST",
         "/cloud-api/cloud/auth/authentication", "", true,
         F{{"name", js("demo")}, {"deviceId", js(id)}, {"password", "Demo1234!", true}}, true,
         true},
        {"modifyPassword", [&api] { return asCore(api.modifyPassword("New1234!x", "New1234!y")); },
         "POST", "/cloud-api/cloud/user/password", "", true,
         F{{"password", "New1234!x", true}, {"repassword", "New1234!y", true}}, true, true},
        {"sendEmail", [&api] { return asCore(api.sendEmail("demo2fa@tessaro.local", "demo2fa")); },
         "POST", "/cloud-api/cloud/send/email", "", false,
         F{{"email", "demo2fa@tessaro.local"}, {"username", "demo2fa"}}, true, true},
        {"deleteUserSendEmail",
         [&api] { return asCore(api.deleteUserSendEmail("demo@tessaro.local")); }, "POST",
         "/cloud-api/cloud/user/delete/send-email", "", false, F{{"email", "demo@tessaro.local"}},
         true, true},
        {"authCheckSecurity",
         [&api] { return asCore(api.authCheckSecurity("123456", std::nullopt, "ticket-1")); },
         "POST", "/cloud-api/cloud/auth/checkSecurity", "", true,
         F{{"code", js("123456")}, {"token", js("ticket-1")}, {"phone", js("")}, {"email", js("")}},
         true, true},
        {"modifyEmail", [&api] { return asCore(api.modifyEmail("new@x.test", "222222")); }, "POST",
         "/cloud-api/cloud/user/email", "", false,
         F{{"email", "new@x.test"}, {"emailcode", "222222"}, {"password", ""}}, true, true},
        {"userSendEmail", [&api] { return asCore(api.userSendEmail("new@x.test")); }, "POST",
         "/cloud-api/cloud/user/send", "email=new%40x.test", true, std::nullopt, true, true},
        {"modifySecurity",
         [&api] { return asCore(api.modifySecurity("1", QString("123456"), true, QString("1"))); },
         "PUT", "/cloud-api/cloud/user/security", "", false,
         F{{"code", "123456"},
           {"status", "1"},
           {"type", "1"},
           {"name", host},
           {"flag", "true"},
           {"deviceId", id}},
         true, true},
        {"removeTrushtedDevices", [&api] { return asCore(api.removeTrushtedDevices("t-1")); },
         "DELETE", "/cloud-api/cloud/trusted/removeDevices", "id=t-1", true, std::nullopt, true,
         true},
        {"logout", [&api] { return asCore(api.logout()); }, "GET", "/cloud-api/cloud/user/logout",
         "", false, std::nullopt, false, true},
    };
}

// The form fields as the server read them ("+" a blank, "%XX" a byte), in order.
QList<QPair<QString, QString>> formPairs(const QJsonObject& entry) {
    // The simulator records each form field as a [key, value] pair, after decoding. An entry with
    // no "form" member gives an empty list.
    QList<QPair<QString, QString>> out;
    for (const QJsonValue& pair : entry.value("form").toArray())
        out.append({pair.toArray().at(0).toString(), pair.toArray().at(1).toString()});
    return out;
}

// What the simulator answers each operation's arguments above (0 when absent):
// unknown records, a mismatched repeat password, no fresh authorization.
const QHash<QString, int> kReplyCodes = {
    {"unbindDevice", -1007},
    {"authCheck2FA", -1008},
    {"registerUser", 10001034},
    {"resetPasswordByEmail", 2008},
    {"userCheckOriginalEmail", -1023},
    {"userSendOriginalEmail", -1023},
    {"modifyPassword", 10001034},
    {"authCheckSecurity", -1008},
    {"modifyEmail", -1003},
    {"modifySecurity", -2011},
    {"removeTrushtedDevices", -1007},
};

// checkWire compares one recorded request with an operation's expectations.
class OperationTableTest : public CloudTest {
protected:
    void checkWire(const OpCase& op, const QJsonObject& entry, const QString& token) {
        EXPECT_EQ(entry.value("method").toString().toLatin1(), op.method);
        EXPECT_EQ(entry.value("rawQuery").toString(), op.rawQuery);
        const QJsonObject headers = entry.value("headers").toObject();
        EXPECT_EQ(headers.value("content-type").toString(), op.json ? kJson : kForm);
        // Every operation carries the session token in a header, whether or not its path needs it.
        EXPECT_EQ(headers.value("token").toString(), token);

        // The signature opens to a time stamp in microseconds close to now.
        const QString stamp = decrypt(headers.value("signature").toString());
        bool isNumber = false;
        const qint64 micros = stamp.toLongLong(&isNumber);
        EXPECT_TRUE(isNumber) << stamp.toStdString();
        // Microseconds are divided down to milliseconds and must be within a minute of now. For
        // example, 1000000123456 gives 1000000123.
        EXPECT_LT(std::abs(micros / 1000 - QDateTime::currentMSecsSinceEpoch()), 60000);

        const QByteArray body = entry.value("body").toString().toUtf8();
        // An operation without a body must send an empty one, and the checks stop here.
        if (!op.body) {
            EXPECT_TRUE(body.isEmpty()) << body.toStdString();
            return;
        }
        if (op.json) {
            // Exact text: members in the written order; RSA members compared
            // by what they decrypt to.
            const QJsonObject sent = QJsonDocument::fromJson(body).object();
            QStringList members;
            for (const Field& f : *op.body) {
                QString value = f.value;
                if (f.rsa) {
                    const QString cipher = sent.value(f.key).toString();
                    EXPECT_EQ(decrypt(cipher), f.value) << f.key.toStdString();
                    // The wire value must differ from the plain text, so a member sent unencrypted
                    // fails even if decrypt passed it through.
                    EXPECT_NE(cipher, f.value);
                    // The cipher changes on each request, so the expected text takes the cipher's
                    // own JSON text rather than a fixed value.
                    value = js(cipher);
                }
                members << js(f.key) + ":" + value;
            }
            // The whole body is compared as text, so member order, spacing and any extra member
            // all count.
            EXPECT_EQ(QString::fromUtf8(body), "{" + members.join(",") + "}");
        } else {
            const auto pairs = formPairs(entry);
            // The sizes must match before the indexed loop; a failure returns from checkWire only.
            ASSERT_EQ(pairs.size(), op.body->size()) << body.toStdString();
            for (qsizetype i = 0; i < pairs.size(); ++i) {
                const Field& f = op.body->at(i);
                EXPECT_EQ(pairs.at(i).first, f.key);
                if (f.rsa) {
                    // RSA form values are decrypted after the server has decoded them, so a "+" in
                    // Base64 must arrive escaped.
                    EXPECT_EQ(decrypt(pairs.at(i).second), f.value) << f.key.toStdString();
                } else {
                    EXPECT_EQ(pairs.at(i).second, f.value) << f.key.toStdString();
                }
            }
        }
    }
};

} // namespace

// Each operation must add exactly one request on its path. The requests before and after the call
// are counted, and the newest one is checked.
TEST_F(OperationTableTest, EveryOperationSendsItsRequest) {
    const QString token = signIn();
    ASSERT_FALSE(token.isEmpty());
    const QList<OpCase> ops = operations(api);
    // The expected count keeps a dropped or duplicated entry from passing unnoticed.
    ASSERT_EQ(ops.size(), 31);
    for (const OpCase& op : ops) {
        SCOPED_TRACE(op.name.toStdString());
        notice.clear();
        const qsizetype before = requests(op.path).size();
        const BaseResponseCore result = await(op.call());
        const QJsonArray sent = requests(op.path);
        ASSERT_EQ(sent.size(), before + 1);
        checkWire(op, sent.last().toObject(), token);
        ASSERT_TRUE(result.response.has_value());
        EXPECT_EQ(result.response->statusCode, 200);
        // The simulator's answer for these arguments; never a refused shape.
        EXPECT_EQ(result.code, kReplyCodes.value(op.name, 0)) << result.msg.toStdString();
        EXPECT_FALSE(result.msg.startsWith("Input Parameters Error:")) << result.msg.toStdString();
        // The loading indicator opens and closes once when the flag is set, and never otherwise.
        EXPECT_EQ(notice.loadingShown, op.showLoading ? 1 : 0);
        EXPECT_EQ(notice.loadingClosed, op.showLoading ? 1 : 0);
    }
}

TEST_F(OperationTableTest, SignInPasswordsSurviveTheFormEncoding) {
    // Base64 of a fresh cipher text holds a "+" three times in four, which
    // a server reads as a blank unless it is escaped.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const UntypedResponse r = await(api.login("demo", "Demo1234!"));
        EXPECT_EQ(r.code, 0) << r.msg.toStdString();
    }
}

TEST_F(OperationTableTest, EachOperationShowsItsErrorAsItsFlagSays) {
    ASSERT_FALSE(signIn().isEmpty());
    // A wildcard fault answers every path with -1005 and the given message for the whole loop.
    control->fault({{"path", "*"}, {"code", -1005}, {"msg", "server says missing"}});
    for (const OpCase& op : operations(api)) {
        SCOPED_TRACE(op.name.toStdString());
        notice.clear();
        const BaseResponseCore result = await(op.call());
        // The envelope always keeps the server's code and message; only the toast depends on the
        // flag and on the row table.
        EXPECT_EQ(result.code, -1005);
        EXPECT_EQ(result.msg, "server says missing");
        EXPECT_FALSE(result.successed());
        if (!op.showError) {
            EXPECT_TRUE(notice.errors.isEmpty());
        } else if (op.name == "userCheckOriginalEmail") {
            // Its own two-row list has no -1005: the server's message.
            EXPECT_EQ(notice.errors, QStringList{"server says missing"});
        } else {
            // Operations using the full table show that table's text for -1005 instead of the
            // server's message.
            EXPECT_EQ(notice.errors, QStringList{S::current().error_missingParameters()});
        }
    }
}

TEST_F(OperationTableTest, SignedOutRequestsCarryAnEmptyToken) {
    // With no sign-in the simulator answers -1002, but the request is still recorded and can be
    // inspected.
    const BaseResponse<ServerNodeListM> result = await(api.getServerNode());
    EXPECT_EQ(result.code, -1002);
    const QJsonObject headers = lastRequest("/sdwan/m-kvm/serverNode").value("headers").toObject();
    // The header is present even when empty, rather than being left out.
    ASSERT_TRUE(headers.contains("token"));
    EXPECT_EQ(headers.value("token").toString(), "");
}

TEST_F(OperationTableTest, OptionalMembersAreLeftOut) {
    // Sign-in before the device facts are known, a reconnect without nodes
    // to skip, a two-step check without an e-mail.
    DesktopInfoSources::install(
        {.hostnameFile = "/nonexistent/hostname", .machineIdFile = "/nonexistent/machine-id"});
    // With the host-name and machine-id files missing, no client id can be derived.
    DesktopInfoUtil::loadInfo();
    ASSERT_FALSE(DesktopInfoUtil::clientId().has_value());

    await(api.login("demo", "Demo1234!"));
    const auto form = formPairs(lastRequest("/cloud-basic/cloud/v2/auth/login"));
    QStringList names;
    for (const auto& [k, v] : form)
        names << k;
    // With no client id, deviceId is left out of the form, not sent empty.
    EXPECT_EQ(names, (QStringList{"name", "password", "loginType"}));

    await(api.reconnect("20001", std::nullopt, std::nullopt));
    // A missing latency info and a missing skip list leave out both of their members.
    EXPECT_EQ(lastRequest("/sdwan/m-kvm/network/reconnect").value("body").toString(),
              R"({"accessDeviceId":"20001"})");

    await(api.authCheck2FA("123456", std::nullopt, false, "t"));
    // A missing e-mail leaves out its member, the flag is a JSON false, and the unknown host name
    // gives an empty device name.
    EXPECT_EQ(
        lastRequest("/cloud-basic/cloud/v2/user/check").value("body").toString(),
        R"({"code":"123456","token":"t","flag":false,"loginDevice":"app","deviceInfo":{"name":""}})");
}
