/*
 * Reads the device's JSON configuration file into a DeviceConfig. Each key is checked for its JSON
 * type, keys not given keep their defaults, and rules across fields are checked afterwards. Any
 * failure sets *error and yields no configuration.
 */
#include "tools/device-sim/src/DeviceConfig.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

namespace devicesim {

std::optional<DeviceConfig> DeviceConfig::load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!doc.isObject()) {
        *error = path + QStringLiteral(": not a JSON object (") + parse.errorString() + u')';
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    DeviceConfig c;
    // A string is stored, and a missing optional key keeps its default. A key that is present with
    // another type fails even when optional, so "publicAddress": null is an error.
    auto text = [&](const char* key, QString* out, bool required) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString())
            *out = v.toString();
        else if (required || !v.isUndefined()) {
            *error = QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key));
            return false;
        }
        return true;
    };
    // A missing number keeps its default; a present value that is not a number fails.
    auto number = [&](const char* key, int* out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isDouble()) {
            *error = QStringLiteral("\"%1\" must be a number").arg(QLatin1String(key));
            return false;
        }
        *out = v.toInt();
        return true;
    };
    QString framing = QStringLiteral("mixed");
    // The chain stops at the first failing key, so *error names only that key.
    if (!text("interface", &c.interfaceName, true) ||
        !text("privateKeyFile", &c.privateKeyFile, true) ||
        !text("channelIp", &c.channelIp, true) ||
        !text("relayPublicKey", &c.relayPublicKey, true) ||
        !text("relayEndpoint", &c.relayEndpoint, true) ||
        !text("relayAllowedIps", &c.relayAllowedIps, true) ||
        !text("lanAddress", &c.lanAddress, true) ||
        !text("publicAddress", &c.publicAddress, false) ||
        !text("addressProbe", &c.addressProbe, false) || !text("cert", &c.certFile, true) ||
        !text("key", &c.keyFile, true) || !text("deviceToken", &c.deviceToken, true) ||
        !text("name", &c.name, true) || !text("mac", &c.mac, true) ||
        !text("deviceId", &c.deviceId, false) || !text("model", &c.model, false) ||
        !text("version", &c.version, false) || !text("framing", &framing, false) ||
        !number("prefixLength", &c.prefixLength) || !number("listenPort", &c.listenPort) ||
        !number("publicPort", &c.publicPort) || !number("directIdleMs", &c.directIdleMs) ||
        !number("pingAnswerDelayMs", &c.pingAnswerDelayMs))
        return std::nullopt;
    if (framing == QLatin1String("whole"))
        c.framing = Framing::whole;
    else if (framing != QLatin1String("mixed")) {
        *error = QStringLiteral("\"framing\" is \"whole\" or \"mixed\"");
        return std::nullopt;
    }
    // Exactly one of the two must be non-empty: both given, or both missing or empty, is an error.
    if (c.publicAddress.isEmpty() == c.addressProbe.isEmpty()) {
        *error = QStringLiteral("one of \"publicAddress\" and \"addressProbe\" is given");
        return std::nullopt;
    }
    // The probe is asked on the relay's port, read after the last colon of relayEndpoint; a
    // missing or non-numeric port reads as 0 and fails here.
    if (!c.addressProbe.isEmpty() &&
        (QHostAddress(c.addressProbe).protocol() != QAbstractSocket::IPv4Protocol ||
         c.relayEndpoint.section(u':', -1).toUInt() == 0)) {
        *error = QStringLiteral("\"addressProbe\" needs an IPv4 address and a relay port");
        return std::nullopt;
    }
    if (QHostAddress(c.channelIp).protocol() != QAbstractSocket::IPv4Protocol) {
        *error = QStringLiteral("\"channelIp\" must be an IPv4 address");
        return std::nullopt;
    }
    // Falls back to the WireGuard port, e.g. 51853 when listenPort is not given. When the probe is
    // used, its answer's port is sent instead.
    if (c.publicPort == 0)
        c.publicPort = c.listenPort;
    return c;
}

} // namespace devicesim
