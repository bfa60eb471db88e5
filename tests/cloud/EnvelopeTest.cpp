// The reply envelope: typed payloads, error codes and their messages, and
// every kind of reply that is not a usable envelope.
#include "l10n/S.h"
#include "tests/cloud/CloudTestEnv.h"

using namespace cloudtest;

namespace {
class EnvelopeTest : public CloudTest {};
} // namespace

// Each typed model is decoded from the envelope's "info" member, and the check is that its fields
// come through with the simulator's values.
TEST_F(EnvelopeTest, SuccessCarriesEachTypedPayload) {
    // signIn returns the session token, and an empty one means sign-in failed. Every call below
    // needs a signed-in session.
    ASSERT_FALSE(signIn().isEmpty());

    // await runs the call to completion. On success the envelope's optional data holds the decoded
    // model; on failure it stays empty.
    const BaseResponse<UserInfoM> user = await(api.getUserInfo());
    ASSERT_TRUE(user.successed());
    ASSERT_TRUE(user.data.has_value());
    EXPECT_EQ(user.data->username, QString("demo"));
    EXPECT_EQ(user.data->email, QString("demo@tessaro.local"));

    const BaseResponse<DeviceInfoM> device = await(api.getDeviceDetail("20001"));
    ASSERT_TRUE(device.successed());
    EXPECT_EQ(device.data->deviceName, QString("Office KVM"));
    EXPECT_TRUE(device.data->isOnline());

    const BaseResponse<DeviceListM> list = await(api.getBindList(false, false));
    ASSERT_TRUE(list.successed());
    ASSERT_TRUE(list.data->list.has_value());
    // The simulator binds three devices. Checking that the last one is 20003 tests the order, not
    // only the count.
    EXPECT_EQ(list.data->list->size(), 3);
    // Sorted by the number after the last "." of displayStatus: online first.
    EXPECT_EQ(list.data->list->last().id, QString("20003"));

    const BaseResponse<ServerNodeListM> nodes = await(api.getServerNode());
    ASSERT_TRUE(nodes.successed());
    ASSERT_TRUE(nodes.data->serverNodelist.has_value());
    EXPECT_EQ(nodes.data->serverNodelist->size(), 2);
    EXPECT_EQ(nodes.data->serverNodelist->first().regionCode, QString("jp"));

    const BaseResponse<bool> authorized = await(api.getAuthorizeStatus(false, false));
    ASSERT_TRUE(authorized.successed());
    ASSERT_TRUE(authorized.data.has_value());

    // With no latency info given (nullopt), the call still succeeds and returns a usable network
    // configuration.
    const BaseResponse<NetConfigM> network = await(api.connect("20001", std::nullopt));
    ASSERT_TRUE(network.successed());
    ASSERT_TRUE(network.data->netConfig.has_value());
    EXPECT_TRUE(network.data->netConfig->isAvailability());
    // The channel address is looked up by the device's MAC in the returned configuration.
    EXPECT_EQ(network.data->getDeviceChannelIp(QString("02:00:A1:00:00:01")), "10.88.1.2");

    // An untyped envelope keeps "info" as a raw JSON value, which here must be an object.
    const UntypedResponse security = await(api.getSecurity());
    ASSERT_TRUE(security.successed());
    ASSERT_TRUE(security.data.has_value());
    EXPECT_TRUE(security.data->isObject());
    // None of the calls above put an error toast into the shared notice.
    EXPECT_TRUE(notice.errors.isEmpty());
}

TEST_F(EnvelopeTest, KnownCodeShowsItsMessageAndUnknownCodeTheServers) {
    struct Case {
        int code;
        QString serverMsg;
        QString toast;
    };
    const QList<Case> cases = {
        {-2001, "x", S::current().error_usernameOrPasswordError()},
        {50003199, "x", S::current().error_kvmOffline()},
        {-2003, "x", S::current().error_userPasswordNotMatch()},
        {-777, "the server's own words", "the server's own words"},
    };
    // Each case installs its own login fault and clears the notice, so each case counts its toasts
    // and loading events alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        notice.clear();
        control->fault({{"path", "/cloud-basic/cloud/v2/auth/login"},
                        {"code", c.code},
                        {"msg", c.serverMsg},
                        {"count", 1}});
        const UntypedResponse r = await(api.login("demo", "Demo1234!"));
        EXPECT_FALSE(r.successed());
        // The envelope keeps the server's code and message unchanged. Only the toast is replaced
        // by the table's localized text, and only for a code the table knows; -777 shows the
        // server's own words.
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.msg, c.serverMsg);
        EXPECT_FALSE(r.data.has_value());
        EXPECT_EQ(notice.errors, QStringList{c.toast});
        // Login shows a loading indicator, and the indicator is opened and closed once even when
        // the reply carries an error code.
        EXPECT_EQ(notice.loadingShown, 1);
        EXPECT_EQ(notice.loadingClosed, 1);
    }
}

// Each case breaks the body or the reply kind on one path. A reply that arrives but cannot be read
// as an envelope of the expected model yields code -999 rather than a transport failure.
TEST_F(EnvelopeTest, UnusableRepliesGiveMinus999) {
    ASSERT_FALSE(signIn().isEmpty());
    struct Case {
        QString name;
        QJsonObject fault;
        int status; // of the result's reply
    };
    const QString path = "/sdwan/m-kvm/getById";
    const QList<Case> cases = {
        {"no msg", {{"body", R"({"code":0,"info":{}})"}}, 200},
        {"code is text", {{"body", R"({"code":"0","msg":""})"}}, 200},
        {"array body", {{"body", R"([{"code":0,"msg":""}])"}}, 200},
        {"null info for a model", {{"body", R"({"code":0,"msg":"","info":null})"}}, 200},
        {"array info for an object", {{"body", R"({"code":0,"msg":"","info":[]})"}}, 200},
        {"wrong member type", {{"body", R"({"code":0,"msg":"","info":{"id":5}})"}}, 200},
        {"html with status 200", {{"reply", "html"}}, -200},
        {"empty body", {{"reply", "empty"}}, 200},
        {"invalid json", {{"reply", "invalid-json"}}, 200},
        {"json as text",
         {{"body", R"({"code":0,"msg":"","info":{"id":"9"}})"}, {"contentType", "text/plain"}},
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The case's fault is copied so the shared path and a one-shot count can be added to it.
        QJsonObject rule = c.fault;
        rule.insert("path", path);
        rule.insert("count", 1);
        control->fault(rule);
        const BaseResponse<DeviceInfoM> r = await(api.getDeviceDetail("20001"));
        // The reply itself is kept and no transport error is set. These replies arrived, so the
        // failure lies only in reading them.
        ASSERT_TRUE(r.response.has_value());
        EXPECT_EQ(r.response->statusCode, c.status);
        EXPECT_FALSE(r.error.has_value());
        if (c.name == "json as text") {
            // A text body that is JSON is decoded by the reply hook.
            EXPECT_TRUE(r.successed());
            EXPECT_EQ(r.data->id, QString("9"));
            continue;
        }
        // -999 is the code for an envelope that could not be used, and it always comes with no
        // data.
        EXPECT_EQ(r.code, -999);
        EXPECT_FALSE(r.successed());
        EXPECT_FALSE(r.data.has_value());
    }
}

// List models refuse an "info" object, even one that holds a "list" member. Both the device list
// and the node list end with -999 and no data.
TEST_F(EnvelopeTest, AnObjectWhereAListIsExpectedGivesMinus999) {
    ASSERT_FALSE(signIn().isEmpty());
    const QString body = R"({"code":0,"msg":"","info":{"list":[]}})";
    control->fault({{"path", "/sdwan/m-kvm/list"}, {"body", body}, {"count", 1}});
    const BaseResponse<DeviceListM> devices = await(api.getBindList(false, false));
    EXPECT_EQ(devices.code, -999);
    EXPECT_FALSE(devices.data.has_value());
    control->fault({{"path", "/sdwan/m-kvm/serverNode"}, {"body", body}, {"count", 1}});
    const BaseResponse<ServerNodeListM> nodes = await(api.getServerNode());
    EXPECT_EQ(nodes.code, -999);
    EXPECT_FALSE(nodes.data.has_value());
}

TEST_F(EnvelopeTest, RefusedReplyKeepsItsBodyForTheCaller) {
    // The two-step sign-in reads "info" and "msg" of a -2010 reply.
    const UntypedResponse r = await(api.login("demo2fa", "Demo1234!"));
    EXPECT_EQ(r.code, -2010);
    // On a refused code the raw reply body is kept as JSON, so a caller can still read its "info"
    // string.
    ASSERT_TRUE(r.response && r.response->body.isJsonObject());
    EXPECT_TRUE(r.response->body.json.toObject().value("info").isString());
    // The message names the account's e-mail address, taken from the server's reply.
    EXPECT_TRUE(r.msg.contains("demo2fa@tessaro.local"));
    EXPECT_FALSE(r.data.has_value());
}

// A non-2xx status is a transport failure of kind response. The envelope code stays 0, yet
// successed() is false.
TEST_F(EnvelopeTest, HttpErrorStatusIsATransportFailure) {
    control->fault({{"path", "/sdwan/m-kvm/list"}, {"status", 500}, {"count", 1}});
    const BaseResponse<DeviceListM> r = await(api.getBindList(true, true));
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->kind, TransportFailure::Kind::response);
    ASSERT_TRUE(r.response.has_value());
    EXPECT_EQ(r.response->statusCode, 500);
    EXPECT_EQ(r.code, 0);
    // The message is the localized status-code prefix, a blank and the status number. The English
    // literal on the next check assumes the English catalog is loaded.
    EXPECT_EQ(r.msg, S::current().error_statusCode() + " 500");
    EXPECT_EQ(r.msg, "Status Code 500");
    EXPECT_FALSE(r.successed());
    // This call shows errors, so the same message also reaches the notice as one toast.
    EXPECT_EQ(notice.errors, QStringList{"Status Code 500"});
    // toString opens with a header naming the model type and then lists the transport error first.
    EXPECT_TRUE(r.toString().startsWith("*** KvmResponse<DeviceListM> ***\nerror: "));
}
