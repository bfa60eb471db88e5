/*
 * Checks the masking helpers directly: maskText over JSON, broken JSON, form text, configuration
 * text and error messages, maskUrl on URLs, and a ParamMap's log text beside its JSON and form
 * encodings. The expected strings show that well-formed JSON comes back compact, with its members
 * sorted by name, while text that does not parse keeps its order and spacing.
 */
#include "core/log/SecretMask.h"

#include "cloud/http/ParamMap.h"
#include "tests/cloud/QtPrint.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(SecretMaskTest, MasksByMemberNameInEveryForm) {
    struct Case {
        QString in;
        QString out;
    };
    const QString m = SecretMask::kMask;
    const QList<Case> cases = {
        {R"({"code":0,"info":{"qr":"otpauth://x","security":0},"msg":""})",
         R"({"code":0,"info":{"qr":")" + m + R"(","security":0},"msg":""})"},
        {R"({"code":"123456","token":"abc","email":"a@b"})",
         R"({"code":")" + m + R"(","email":"a@b","token":")" + m + R"("})"},
        {R"([{"privateKey":"k","address":"10.0.0.2/32"}])",
         R"([{"address":"10.0.0.2/32","privateKey":")" + m + R"("}])"},
        {"name=demo&password=abc%2B%3D&deviceId=x", "name=demo&password=" + m + "&deviceId=x"},
        {"email=a%40b&emailcode=222222", "email=a%40b&emailcode=" + m},
        {"[Interface]\nPrivateKey = secretkey=\nAddress = 10.0.0.2/32\n",
         "[Interface]\nPrivateKey = " + m + "\nAddress = 10.0.0.2/32\n"},
        {R"(broken {"rePassword": "x1", "code": 5, "token":"t)",
         R"(broken {"rePassword": ")" + m + R"(", "code": 5, "token":")" + m + R"(")"},
        {"Error transferring https://h/p?emailcode=123456&x=1 - server replied: Not Found",
         "Error transferring https://h/p?emailcode=" + m + "&x=1 - server replied: Not Found"},
        {"plain words stay", "plain words stay"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SecretMask::maskText(c.in), c.out) << c.in.toStdString();
}

TEST(SecretMaskTest, UrlsKeepTheirShapeWithoutSecretValues) {
    EXPECT_EQ(SecretMask::maskUrl(QUrl("https://h:1/p?emailcode=123456&email=a%40b")),
              "https://h:1/p?emailcode=" + SecretMask::kMask + "&email=a%40b");
    // User info in the URL is dropped, not masked.
    EXPECT_EQ(SecretMask::maskUrl(QUrl("https://user:pw@h/p")), "https://h/p");
    EXPECT_EQ(SecretMask::maskUrl(QUrl("https://h/p?id=5")), "https://h/p?id=5");
}

TEST(SecretMaskTest, BodyMapsShowTheirMembersInOrderMasked) {
    ParamMap map;
    map.add("name", "demo")
        .add("password", "cipher")
        .add("flag", true)
        .add("deviceInfo", OrderedJson().add("name", QJsonValue("host")))
        .add("code", "123456")
        .add("phone", std::optional<QString>());
    EXPECT_EQ(map.toLogText(), "{name: demo, password: ******, flag: true, deviceInfo: {name: "
                               "host}, code: ******, phone: null}");
    // Only the log text masks; the JSON and form encodings carry the real values.
    EXPECT_EQ(
        map.toJson(),
        R"({"name":"demo","password":"cipher","flag":true,"deviceInfo":{"name":"host"},"code":"123456","phone":null})");
    // removeNulls drops "phone" before the form encoding, and the nested object goes into the form
    // as percent-encoded JSON.
    map.removeNulls();
    EXPECT_EQ(
        map.toForm(),
        "name=demo&password=cipher&flag=true&deviceInfo=%7B%22name%22%3A%22host%22%7D&code=123456");
}
