/*
 * Checks how the model types read and write JSON. A table of small documents is fed to each
 * model's fromJson and records whether reading succeeds. Single tests then pin the exact text each
 * writer produces, check that reading that output back gives an equal value, and cover derived
 * helpers such as online state, MAC formatting and list ordering. Object models go through a
 * reader that also demands a failure reason exactly when reading fails, while list models take any
 * JSON value. The expected strings fix member order and null output byte for byte.
 */
#include "models/BindDeviceM.h"
#include "models/Connection.h"
#include "models/DeviceInfoM.h"
#include "models/DeviceListM.h"
#include "models/NetConfigM.h"
#include "models/ServerNodeM.h"
#include "models/UserInfoM.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Turns a literal into the value a model reader takes: an array document stays an array, anything
// else becomes its object. A parse error is reported with the text but does not stop the test, and
// a broken literal then reaches the reader as an empty object.
QJsonValue parse(const char* text) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << text;
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Converts writer output to std::string so that gtest prints both sides as readable text when an
// expected JSON string differs.
std::string str(const QByteArray& b) {
    return b.toStdString();
}

// Wraps an object model's fromJson for the case table. Besides the success flag, it checks that a
// reason is filled exactly when reading fails, so a silent failure or a reason given on success
// also fails the case. Non-object values reach the model as an empty object through toObject.
template <typename M> std::function<bool(const QJsonValue&)> objectReader() {
    return [](const QJsonValue& v) {
        QString reason;
        const bool ok = M::fromJson(v.toObject(), &reason).has_value();
        EXPECT_EQ(ok, reason.isEmpty());
        return ok;
    };
}

// List models take the raw value rather than an object, because their readers accept arrays,
// objects and other values; only the success flag is returned.
template <typename M> std::function<bool(const QJsonValue&)> valueReader() {
    return [](const QJsonValue& v) { return M::fromJson(v).has_value(); };
}

// One row of the reading table: a label printed on failure, the reader to use, the JSON text and
// whether reading must succeed.
struct ReadCase {
    const char* what;
    std::function<bool(const QJsonValue&)> read;
    const char* json;
    bool ok;
};

} // namespace

// Each row changes one member away from the type the reader expects. A member of the wrong JSON
// type fails the whole read, while a missing, null or unknown member reads fine. A bad nested
// value fails its parent, as an unreadable connection element fails both the connection info and
// the network reply.
TEST(ModelReading, WrongTypesFailAndMissingOrNullMembersDoNot) {
    const auto user = objectReader<UserInfoM>();
    const auto device = objectReader<DeviceInfoM>();
    const auto node = objectReader<ServerNodeM>();
    const auto connection = objectReader<Connection>();
    const auto info = objectReader<P2pConnectionInfo>();
    const auto config = objectReader<DeviceConfig>();
    const auto net = objectReader<NetConfig>();
    const auto netM = objectReader<NetConfigM>();
    const auto list = valueReader<DeviceListM>();
    const auto nodes = valueReader<ServerNodeListM>();

    // The number rows show that each model decides per member which number forms it accepts: user
    // security takes 2 but rejects 1.5, while device onlineStatus accepts 1.5.
    const ReadCase cases[] = {
        {"user: empty object", user, "{}", true},
        {"user: nulls", user, R"({"id":null,"security":null,"email":null})", true},
        {"user: id as number", user, R"({"id":5})", false},
        {"user: email as bool", user, R"({"email":true})", false},
        {"user: security as text", user, R"({"security":"1"})", false},
        {"user: security real", user, R"({"security":1.5})", false},
        {"user: security integer", user, R"({"security":2})", true},
        {"user: unknown members ignored", user, R"({"foo":[1],"id":"u"})", true},
        {"device: onlineStatus as text", device, R"({"onlineStatus":"1"})", false},
        {"device: onlineStatus real", device, R"({"onlineStatus":1.5})", true},
        {"device: onlineStatus bool", device, R"({"onlineStatus":true})", false},
        {"device: mac as number", device, R"({"mac":123})", false},
        {"device: displayStatus as object", device, R"({"displayStatus":{}})", false},
        {"device: nulls", device, R"({"mac":null,"onlineStatus":null})", true},
        {"node: ipv4 as number", node, R"({"ipv4":1})", false},
        {"node: latency ignored", node, R"({"latency":"x"})", true},
        {"connection: type as text", connection, R"({"type":"1"})", false},
        {"connection: direction as text", connection, R"({"sourceToTarget":"true"})", false},
        {"connection: all members", connection,
         R"({"id":"c","target":"t","type":2,"allowedIps":"a","sourceToTarget":true,"targetToSource":false})",
         true},
        {"info: rate real", info, R"({"rate":1.5})", false},
        {"info: connection as object", info, R"({"connection":{}})", false},
        {"info: connection element bad", info, R"({"connection":[{"type":"x"}]})", false},
        {"deviceConfig: channelIp as number", config, R"({"channelIp":7})", false},
        {"netConfig: udpInterface as array", net, R"({"udpInterface":[]})", false},
        {"netConfig: udpInterface key as number", net, R"({"udpInterface":{"privateKey":1}})",
         false},
        {"netConfig: peers element a text", net, R"({"peers":["p"]})", false},
        {"netConfig: peer key as number", net, R"({"peers":[{"publicKey":1}]})", false},
        {"netConfig: dns as number", net, R"({"dns":53})", false},
        {"netConfig: nulls", net, R"({"udpInterface":null,"peers":null,"dns":null})", true},
        {"netConfigM: kvmList as object", netM, R"({"kvmList":{}})", false},
        {"netConfigM: kvmList element null", netM, R"({"kvmList":[null]})", false},
        {"netConfigM: kvmList null", netM, R"({"kvmList":null})", true},
        {"netConfigM: netConfig as array", netM, R"({"netConfig":[]})", false},
        {"netConfigM: networkId as number", netM, R"({"networkId":1})", false},
        {"netConfigM: connectionInfo as text", netM, R"({"connectionInfo":"x"})", false},
        {"netConfigM: connectionInfo bad inside", netM, R"({"connectionInfo":{"rate":"1"}})",
         false},
        {"netConfigM: connectionInfo fine", netM,
         R"({"connectionInfo":{"rate":1,"source":"s","connection":[{"id":"c"}]}})", true},
        {"device list: object", list, R"({"list":[]})", true},
        {"device list: element not an object", list, R"([{}, 3])", false},
        {"device list: element unreadable", list, R"([{"mac":1}])", false},
        {"node list: object", nodes, R"({})", true},
        {"node list: element not an object", nodes, R"(["a"])", false},
        {"node list: element unreadable", nodes, R"([{"regionCode":1}])", false},
    };
    // Every row is parsed fresh and read once; the label is streamed so a failing row names
    // itself.
    for (const auto& c : cases)
        EXPECT_EQ(c.read(parse(c.json)), c.ok) << c.what;
}

// A list reader given an object, null, undefined or a number still reads successfully but leaves
// the list itself absent. Only an array produces a present list, so callers must tell an absent
// list from an empty one.
TEST(ModelReading, ListReadersLeaveTheListAbsentForOtherValues) {
    for (const QJsonValue& v : {QJsonValue(QJsonObject{}), QJsonValue(QJsonValue::Null),
                                QJsonValue(QJsonValue::Undefined), QJsonValue(3)}) {
        const auto devices = DeviceListM::fromJson(v);
        ASSERT_TRUE(devices);
        EXPECT_FALSE(devices->list);
        const auto nodes = ServerNodeListM::fromJson(v);
        ASSERT_TRUE(nodes);
        EXPECT_FALSE(nodes->serverNodelist);
    }
    // An empty array gives a present but empty list, unlike the values above.
    const auto empty = DeviceListM::fromJson(QJsonArray{});
    ASSERT_TRUE(empty && empty->list);
    EXPECT_TRUE(empty->list->isEmpty());
}

// An empty email is read as absent, not as an empty value. The writer then emits null for it and
// writes every member in a fixed order even when absent.
TEST(UserInfoM, EmptyEmailBecomesAbsentAndIsWrittenAsNull) {
    const auto user = UserInfoM::fromJson(parse(R"({"email":"","phone":"123"})").toObject());
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->email);
    EXPECT_EQ(user->phone, QStringLiteral("123"));
    EXPECT_EQ(str(user->toJsonText()),
              R"({"id":null,"username":null,"nickname":null,"phone":"123","company":null,)"
              R"("email":null,"region":null,"firstname":null,"lastname":null,"security":null})");
    EXPECT_TRUE(user->toJson().value("email").isNull());

    // The same empty-to-absent rule holds for phone, so it is applied per member and not only to
    // email.
    const auto noPhone = UserInfoM::fromJson(parse(R"({"phone":"","email":"a@b.c"})").toObject());
    ASSERT_TRUE(noPhone);
    EXPECT_FALSE(noPhone->phone);
    EXPECT_EQ(noPhone->email, QStringLiteral("a@b.c"));
}

// Reading the full text and writing it again must give the same bytes, which fixes member order
// and the integer form of security. Reading the written object must give an equal model.
TEST(UserInfoM, RoundTripKeepsEveryField) {
    const char* text = R"({"id":"7","username":"ann","nickname":"Ann","phone":"+1 555",)"
                       R"("company":"Acme","email":"ann@example.com","region":"eu",)"
                       R"("firstname":"Ann","lastname":"Lee","security":1})";
    const auto user = UserInfoM::fromJson(parse(text).toObject());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->security, 1);
    EXPECT_EQ(str(user->toJsonText()), text);
    EXPECT_EQ(UserInfoM::fromJson(user->toJson()), user);

    // A nickname with quotes, a backslash, non-ASCII characters and a newline checks that the text
    // writer escapes them, so a standard JSON parser reads back the same object and an equal
    // model.
    UserInfoM odd = *user;
    odd.nickname = QStringLiteral("\"quoted\" \\ \u00e9\u4e2d\n");
    const QJsonDocument back = QJsonDocument::fromJson(odd.toJsonText());
    EXPECT_EQ(back.object(), odd.toJson());
    EXPECT_EQ(UserInfoM::fromJson(back.object()), odd);
}

// onlineStatus 1.5 is written back as 1.5, so the device keeps real numbers for that member. A
// default device writes every member as null in the same order.
TEST(DeviceInfoM, RoundTripInMemberOrder) {
    const char* text = R"({"id":"d1","mac":"aabbccddeeff","deviceName":"Rack 1","model":"K1",)"
                       R"("version":"1.2.3","onlineStatus":1.5,"sn":"SN1","ddns":"x.example",)"
                       R"("deviceType":"kvm","deviceIp":"192.168.1.9","displayStatus":"001"})";
    const auto device = DeviceInfoM::fromJson(parse(text).toObject());
    ASSERT_TRUE(device);
    EXPECT_EQ(str(device->toJsonText()), text);
    EXPECT_EQ(DeviceInfoM::fromJson(device->toJson()), device);

    EXPECT_EQ(str(DeviceInfoM{}.toJsonText()),
              R"({"id":null,"mac":null,"deviceName":null,"model":null,"version":null,)"
              R"("onlineStatus":null,"sn":null,"ddns":null,"deviceType":null,"deviceIp":null,)"
              R"("displayStatus":null})");
}

// Online state depends only on displayStatus being exactly the text 001. Padding, extra or missing
// zeros, a dotted form, and an empty or absent value all give offline. onlineStatus is set to 1 in
// every case to show it plays no part.
TEST(DeviceInfoM, OnlineExactlyWhenDisplayStatusIs001) {
    const struct {
        std::optional<QString> status;
        bool online;
    } cases[] = {
        {QStringLiteral("001"), true},
        {QStringLiteral("1"), false},
        {QStringLiteral("0001"), false},
        {QStringLiteral("001 "), false},
        {QStringLiteral("2.001"), false},
        {QString(), false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        DeviceInfoM d;
        d.displayStatus = c.status;
        d.onlineStatus = 1; // never consulted
        EXPECT_EQ(d.isOnline(), c.online) << c.status.value_or("<absent>").toStdString();
    }
}

// The expected strings pin the current output exactly: letters upper-cased, a trailing colon for
// four characters, truncation to six pairs for sixteen characters, and extra colons when the input
// already has them. Absent or empty input gives an empty string. Any change to the formatting must
// update these rows.
TEST(DeviceInfoM, MacForDisplay) {
    const struct {
        std::optional<QString> mac;
        const char* shown;
    } cases[] = {
        {QStringLiteral("aabbccddeeff"), "AA:BB:CC:DD:EE:FF"},
        {QStringLiteral("abc"), "AB:C"},
        {QStringLiteral("abcd"), "AB:CD:"},
        {QStringLiteral("aabbccddeeff0011"), "AA:BB:CC:DD:EE:FF"},
        {QStringLiteral("aa:bb:cc:dd:ee:ff"), "AA::B:B::CC::D:D:"},
        {QString(), ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        DeviceInfoM d;
        d.mac = c.mac;
        EXPECT_EQ(d.macUpperCase().toStdString(), c.shown);
    }
}

// Colons are removed and letters lower-cased, but other separators such as dashes stay; absent or
// empty input gives an empty string.
TEST(BindDeviceM, LowerCaseMac) {
    const struct {
        std::optional<QString> mac;
        const char* lower;
    } cases[] = {
        {QStringLiteral("AA:BB:CC:DD:EE:FF"), "aabbccddeeff"},
        {QStringLiteral("aabbccddeeff"), "aabbccddeeff"},
        {QStringLiteral("AA-BB"), "aa-bb"},
        {QString(), ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        BindDeviceM b;
        b.mac = c.mac;
        EXPECT_EQ(b.lowerCaseMac().toStdString(), c.lower);
    }
}

TEST(DeviceListM, OrderKeyIsTheLastDottedPart) {
    const struct {
        std::optional<QString> status;
        qint64 key;
    } cases[] = {
        {QStringLiteral("2.1.005"), 5},
        {QStringLiteral("001"), 1},
        {QStringLiteral("word"), 0},
        {QStringLiteral("1."), 0},
        {QStringLiteral("3.x"), 0},
        {QStringLiteral("4.-2"), -2},
        {QString(), 0},
        {std::nullopt, 0},
    };
    for (const auto& c : cases) {
        DeviceInfoM d;
        d.displayStatus = c.status;
        EXPECT_EQ(d.displayStatusOrder(), c.key) << c.status.value_or("<absent>").toStdString();
    }
}

// Sorting is ascending by that key. Device c has no displayStatus and sorts first at key 0, then b
// (2.001 gives 1), then a (1.003 gives 3). The writer wraps the sorted array under list, and
// reading that array back yields an equal model.
TEST(DeviceListM, SortsByDisplayStatusAndRoundTrips) {
    const auto read = DeviceListM::fromJson(parse(
        R"([{"id":"a","displayStatus":"1.003"},{"id":"b","displayStatus":"2.001"},{"id":"c"}])"));
    ASSERT_TRUE(read && read->list);
    QStringList ids;
    for (const auto& d : *read->list)
        ids << d.id.value_or("");
    EXPECT_EQ(ids, (QStringList{"c", "b", "a"}));

    // rfind at position 0 acts as a prefix check: the text must start with the list wrapper, the
    // first sorted device, and that device's null members.
    EXPECT_EQ(str(read->toJsonText()).rfind(R"({"list":[{"id":"c","mac":null,)", 0), 0u);
    const auto again = DeviceListM::fromJson(read->toJson().value("list"));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
    // A default list writes list as null rather than as an empty array.
    EXPECT_EQ(str(DeviceListM{}.toJsonText()), R"({"list":null})");
}

// The keys are 2 for x, 0 for y and 2 for z. So y moves to the front, while x and z share key 2
// and keep their input order, which shows the sort is stable.
TEST(DeviceListM, EqualKeysKeepTheirOrder) {
    const auto read = DeviceListM::fromJson(parse(R"([{"id":"x","displayStatus":"9.002"},)"
                                                  R"({"id":"y","displayStatus":"word"},)"
                                                  R"({"id":"z","displayStatus":"002"}])"));
    ASSERT_TRUE(read && read->list);
    QStringList ids;
    for (const auto& d : *read->list)
        ids << d.id.value_or("");
    EXPECT_EQ(ids, (QStringList{"y", "x", "z"}));
}

// The node reader skips latency even when the input has it, so it stays absent after reading. The
// writer still puts latency last, as null until it is set in code. toString uses a different
// order, with latency second, and prints absent values as null.
TEST(ServerNodeM, LatencyIsNeverReadAndIsWrittenLast) {
    const auto list = ServerNodeListM::fromJson(
        parse(R"([{"regionCode":"eu","ipv4":"203.0.113.5","latency":3},{"regionCode":"us"}])"));
    ASSERT_TRUE(list && list->serverNodelist);
    ASSERT_EQ(list->serverNodelist->size(), 2);
    EXPECT_FALSE(list->serverNodelist->at(0).latency);
    EXPECT_EQ(str(list->toJsonText()),
              R"({"serverNodelist":[{"regionCode":"eu","ipv4":"203.0.113.5","latency":null},)"
              R"({"regionCode":"us","ipv4":null,"latency":null}]})");
    EXPECT_EQ(str(ServerNodeListM{}.toJsonText()), R"({"serverNodelist":null})");

    ServerNodeM n = list->serverNodelist->at(0);
    EXPECT_EQ(n.toString().toStdString(),
              "ServerNode(regionCode: eu, latency: null, ipv4: 203.0.113.5)");
    // Once latency is set in code, the real number appears as 12.5 in both the JSON text and the
    // description.
    n.latency = 12.5;
    EXPECT_EQ(str(n.toJsonText()), R"({"regionCode":"eu","ipv4":"203.0.113.5","latency":12.5})");
    EXPECT_EQ(n.toString().toStdString(),
              "ServerNode(regionCode: eu, latency: 12.5, ipv4: 203.0.113.5)");
    EXPECT_EQ(ServerNodeM{}.toString().toStdString(),
              "ServerNode(regionCode: null, latency: null, ipv4: null)");
}

// Connection text must come back byte for byte, with type as an integer and the two direction
// flags as booleans.
TEST(Connection, RoundTripAndWriterOrder) {
    const char* text = R"({"id":"c1","target":"10.1.0.2","type":2,"allowedIps":"10.1.0.2/32",)"
                       R"("sourceToTarget":true,"targetToSource":false})";
    const auto c = Connection::fromJson(parse(text).toObject());
    ASSERT_TRUE(c);
    EXPECT_EQ(str(c->toJsonText()), text);
    EXPECT_EQ(Connection::fromJson(c->toJson()), c);

    // A default connection info writes rate and source as null and leaves connection out entirely
    // while it is absent. Once set, connection is written last as an array of full connection
    // objects, and the result reads back equal.
    P2pConnectionInfo info;
    EXPECT_EQ(str(info.toJsonText()), R"({"rate":null,"source":null})");
    info.connection = QList<Connection>{*c};
    info.rate = 3;
    EXPECT_EQ(str(info.toJsonText()),
              std::string(R"({"rate":3,"source":null,"connection":[)") + text + "]}");
    EXPECT_EQ(P2pConnectionInfo::fromJson(info.toJson()), info);
}
