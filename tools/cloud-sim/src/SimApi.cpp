#include "tools/cloud-sim/src/SimApi.h"

#include "tools/cloud-sim/src/SimRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace cloudsim {

namespace {

const QString kSignUp = QStringLiteral("sign-up");
const QString kTwoStep = QStringLiteral("two-step");
const QString kCurrentEmail = QStringLiteral("current-email");
const QString kNewEmail = QStringLiteral("new-email");

SimReply missing() {
    return SimReply::error(-1005);
}

} // namespace

SimApi::SimApi(SimStore* store, RsaPrivateKey key, Clock clock, MailSink mail, LogSink log)
    : store_(store), key_(std::move(key)), clock_(std::move(clock)), mail_(std::move(mail)),
      log_(std::move(log)) {}

const QList<SimApi::Route>& SimApi::routes() {
    using E = SimShape::Encoding;
    using K = SimShape::Kind;
    const auto json = [](QList<SimShape::Member> body, QList<const char*> query = {}) {
        return SimShape{E::Json, std::move(body), std::move(query)};
    };
    const auto form = [](QList<SimShape::Member> body, QList<const char*> query = {}) {
        return SimShape{E::Form, std::move(body), std::move(query)};
    };
    static const QList<Route> table{
        // DeviceService
        {"PUT", "/sdwan/m-kvm/network/disconnect", Access::Token, &SimApi::disconnect,
         json({{"deviceId", K::Text}, {"networkId", K::Text}})},
        {"POST", "/sdwan/m-kvm/bind", Access::Token, &SimApi::bindDevice,
         json({{"mac", K::Text}, {"deviceName", K::Text}, {"sn", K::Text}})},
        {"GET", "/sdwan/m-kvm/getById", Access::Token, &SimApi::getDeviceDetail,
         json({{"id", K::Text}}, {"id"})},
        {"PUT", "/sdwan/m-kvm/update", Access::Token, &SimApi::modifyDevice,
         json({{"id", K::Text}, {"deviceName", K::Text}})},
        {"GET", "/sdwan/m-kvm/list", Access::Token, &SimApi::getBindList, json({})},
        {"GET", "/sdwan/m-kvm/serverNode", Access::Token, &SimApi::getServerNode, json({})},
        {"DELETE", "/sdwan/m-kvm/unbind", Access::Token, &SimApi::unbindDevice,
         json({}, {"id", "mac"})},
        {"POST", "/sdwan/m-kvm/network/connect", Access::Token, &SimApi::connect,
         json({{"accessDeviceId", K::Text}, {"latencyInfo", K::Array}})},
        {"POST", "/sdwan/m-kvm/network/reconnect", Access::Token, &SimApi::reconnect,
         json({{"accessDeviceId", K::Text},
               {"latencyInfo", K::Array},
               {"skipServerNode", K::Array}})},
        {"POST", "/sdwan/m-kvm/restart", Access::Token, &SimApi::restartDevice, json({}, {"mac"})},
        // BasicService
        {"GET", "/cloud-basic/cloud/v2/user/isAuthorize", Access::Token,
         &SimApi::getAuthorizeStatus, form({})},
        {"GET", "/cloud-basic/cloud/v2/user", Access::Token, &SimApi::getUserInfo, json({})},
        {"POST", "/cloud-basic/cloud/v2/user/check", Access::Open, &SimApi::authCheck2FA,
         json({{"code", K::Text},
               {"token", K::Text},
               {"flag", K::Flag},
               {"email", K::Text},
               {"loginDevice", K::Text},
               {"deviceInfo", K::Object}})},
        {"POST", "/cloud-basic/cloud/v2/auth/login", Access::Open, &SimApi::login,
         form({{"name", K::Text},
               {"password", K::Text},
               {"deviceId", K::Text},
               {"loginType", K::Text}})},
        {"POST", "/cloud-basic/cloud/v2/user/register", Access::Open, &SimApi::registerAccount,
         json({{"name", K::Text},
               {"password", K::Text},
               {"rePassword", K::Text},
               {"email", K::Text},
               {"verificationCode", K::Text},
               {"phone", K::Text},
               {"phonecode", K::Text},
               {"region", K::Text}})},
        {"POST", "/cloud-basic/cloud/v2/user/auth/send", Access::Open, &SimApi::sendEmailCode,
         form({{"email", K::Text}})},
        {"POST", "/cloud-basic/cloud/v2/user/password/reset", Access::Open,
         &SimApi::resetPasswordByEmail, form({}, {"email"})},
        {"POST", "/cloud-api/cloud/user/original/email", Access::Authorized,
         &SimApi::userCheckOriginalEmail, json({}, {"emailcode"})},
        {"POST", "/cloud-api/cloud/user/original/send", Access::Authorized,
         &SimApi::userSendOriginalEmail, json({}, {"email"})},
        // OldService
        {"GET", "/cloud-api/cloud/user/logout", Access::Token, &SimApi::logout, form({})},
        {"GET", "/cloud-api/cloud/user/security", Access::Token, &SimApi::getSecurity, form({})},
        {"GET", "/cloud-api/cloud/trusted/getDevices", Access::Token, &SimApi::getTrustedDevices,
         json({})},
        {"POST", "/cloud-api/cloud/auth/authentication", Access::Token,
         &SimApi::authenticationPassword,
         json({{"name", K::Text}, {"deviceId", K::Text}, {"password", K::Text}})},
        {"POST", "/cloud-api/cloud/user/password", Access::Authorized, &SimApi::modifyPassword,
         json({{"password", K::Text}, {"repassword", K::Text}})},
        {"POST", "/cloud-api/cloud/send/email", Access::Open, &SimApi::sendEmail,
         form({{"email", K::Text}, {"username", K::Text}})},
        {"POST", "/cloud-api/cloud/user/delete/send-email", Access::Authorized,
         &SimApi::deleteUserSendEmail, form({{"email", K::Text}})},
        {"POST", "/cloud-api/cloud/auth/checkSecurity", Access::Token, &SimApi::authCheckSecurity,
         json({{"code", K::Text}, {"token", K::Text}, {"phone", K::Text}, {"email", K::Text}})},
        {"POST", "/cloud-api/cloud/user/email", Access::Authorized, &SimApi::modifyEmail,
         form({{"email", K::Text}, {"emailcode", K::Text}, {"password", K::Text}})},
        {"POST", "/cloud-api/cloud/user/send", Access::Authorized, &SimApi::userSendEmail,
         json({}, {"email"})},
        {"PUT", "/cloud-api/cloud/user/security", Access::Authorized, &SimApi::modifySecurity,
         form({{"code", K::Text},
               {"status", K::Text},
               {"type", K::Text},
               {"name", K::Text},
               {"flag", K::Flag},
               {"deviceId", K::Text}})},
        {"DELETE", "/cloud-api/cloud/trusted/removeDevices", Access::Authorized,
         &SimApi::removeTrustedDevices, json({}, {"id"})},
    };
    return table;
}

bool SimApi::isApiPath(const QString& path) const {
    return std::any_of(routes().cbegin(), routes().cend(),
                       [&](const Route& r) { return path == QLatin1String(r.path); });
}

void SimApi::log(const QString& line) const {
    if (log_)
        log_(line);
}

bool SimApi::takeDirty() {
    const bool d = dirty_;
    dirty_ = false;
    return d;
}

void SimApi::clearTransient() {
    seenSignatures_.clear();
    signInChecks_.clear();
    securityChecks_.clear();
    mailCodes_.clear();
    networks_.clear();
}

std::optional<QString> SimApi::authenticatorCode(const QString& username) const {
    for (const auto& a : store_->accounts) {
        if (a.username.compare(username, Qt::CaseInsensitive) != 0)
            continue;
        const QString secret = a.twoFactor ? a.totpSecret : a.pendingTotpSecret;
        auto raw = base32Decode(secret);
        if (secret.isEmpty() || !raw)
            return std::nullopt;
        return totpCode(*raw, now() / 1000);
    }
    return std::nullopt;
}

int SimApi::rejectSessions(int code, const QString& username) {
    const Account* only = username.isEmpty() ? nullptr : store_->accountByUsername(username);
    if (!username.isEmpty() && !only)
        return 0;
    int n = 0;
    for (auto it = store_->sessions.begin(); it != store_->sessions.end(); ++it) {
        if (only && it->accountId != only->id)
            continue;
        it->rejectedCode = code;
        ++n;
    }
    markDirty();
    return n;
}

SimReply SimApi::handle(const SimRequest& req) {
    const Route* route = nullptr;
    bool pathKnown = false;
    for (const auto& r : routes()) {
        if (req.path != QLatin1String(r.path))
            continue;
        pathKnown = true;
        if (req.method == r.method)
            route = &r;
    }
    if (!pathKnown)
        return SimReply::httpError(404, -1, QStringLiteral("No such operation"));
    if (!route)
        return SimReply::httpError(405, -1, QStringLiteral("Method not allowed"));
    if (auto refused = checkSignature(req))
        return *refused;
    // Only what the operation takes, in its encoding and types.
    QString refusal;
    auto params = SimParams::fromRequest(req, route->shape, &refusal);
    if (!params) {
        log(QStringLiteral("refused %1 %2: %3")
                .arg(QString::fromLatin1(req.method), req.path, refusal));
        return SimReply::error(-1007, QStringLiteral("Input Parameters Error: %1.").arg(refusal));
    }
    Call call{req, *params};
    if (route->access != Access::Open) {
        const QByteArray token = req.header("token");
        if (token.isEmpty())
            return SimReply::error(-1002);
        call.sessionKey = sha256Hex(token);
        auto it = store_->sessions.find(call.sessionKey);
        if (it == store_->sessions.end())
            return SimReply::error(-1002);
        if (it->rejectedCode != 0)
            return SimReply::error(it->rejectedCode);
        call.session = &it.value();
        call.account = store_->accountById(it->accountId);
        if (!call.account)
            return SimReply::error(-1002);
        if (route->access == Access::Authorized && call.session->authorizedUntilMs <= now())
            return SimReply::error(-1023);
    }
    return (this->*(route->handler))(call);
}

// The signature is the request's time stamp (microseconds since the epoch)
// under the cloud's RSA key: it must open, be fresh, and not be a replay.
std::optional<SimReply> SimApi::checkSignature(const SimRequest& req) {
    const QByteArray signature = req.header("Signature").trimmed();
    const qint64 nowMs = now();
    for (auto it = seenSignatures_.begin(); it != seenSignatures_.end();)
        it = it.value() < nowMs ? seenSignatures_.erase(it) : std::next(it);
    if (signature.isEmpty())
        return SimReply::error(-6008);
    const auto plain = key_.decryptBase64(signature);
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,19}\\z"));
    if (!plain || !digits.match(QString::fromLatin1(*plain)).hasMatch())
        return SimReply::error(-6008);
    const qint64 stampMs = plain->toLongLong() / 1000;
    if (qAbs(nowMs - stampMs) > kSignatureWindowMs)
        return SimReply::error(-6008);
    if (seenSignatures_.contains(signature))
        return SimReply::error(-6008);
    seenSignatures_.insert(signature, nowMs + 2 * kSignatureWindowMs);
    return std::nullopt;
}

QString SimApi::issueSession(const Account& account, const QString& deviceId) {
    const QString token = randomHex(32);
    store_->sessions.insert(sha256Hex(token.toLatin1()), Session{account.id, deviceId, now()});
    markDirty();
    return token;
}

void SimApi::sendMailCode(const QString& purpose, const QString& email) {
    const QString code = randomDigits(6);
    mailCodes_.insert(purpose + u'|' + email.toLower(), MailCode{code, now() + kMailCodeMs});
    if (mail_)
        mail_(MailMessage{email, purpose, code});
}

SimApi::CodeCheck SimApi::checkMailCode(const QString& purpose, const QString& email,
                                        const QString& code) {
    const QString key = purpose + u'|' + email.toLower();
    auto it = mailCodes_.find(key);
    if (it == mailCodes_.end() || code.isEmpty() ||
        !constantTimeEquals(it->code.toLatin1(), code.toLatin1()))
        return CodeCheck::Wrong;
    if (it->expiresMs < now()) {
        mailCodes_.erase(it);
        return CodeCheck::Expired;
    }
    mailCodes_.erase(it);
    return CodeCheck::Ok;
}

bool SimApi::authenticatorMatches(const QString& secret, const QString& code) const {
    auto raw = base32Decode(secret);
    if (secret.isEmpty() || !raw || code.size() != 6)
        return false;
    const qint64 t = now() / 1000;
    for (qint64 drift : {-30, 0, 30})
        if (constantTimeEquals(totpCode(*raw, t + drift).toLatin1(), code.toLatin1()))
            return true;
    return false;
}

// Either the authenticator code, or (once a code was mailed to the
// account's address) the mailed one.
SimApi::CodeCheck SimApi::checkSecondFactor(const Account& account, const QString& code,
                                            const QString& email) {
    if (account.twoFactor && authenticatorMatches(account.totpSecret, code))
        return CodeCheck::Ok;
    if (!email.isEmpty() && email.compare(account.email, Qt::CaseInsensitive) == 0)
        return checkMailCode(kTwoStep, account.email, code);
    return CodeCheck::Wrong;
}

void SimApi::trustDevice(Account& account, const QString& name, const QString& deviceId,
                         const QString& ip) {
    if (!deviceId.isEmpty())
        account.trustedDevices.removeIf(
            [&](const TrustedDevice& t) { return t.deviceId == deviceId; });
    account.trustedDevices.append(TrustedDevice{
        QString::number(store_->nextTrustedNumber++),
        name.isEmpty() ? QStringLiteral("Unknown device") : name, ip, deviceId, now()});
    markDirty();
}

Device* SimApi::ownedDevice(const Call& c, const QString& id) {
    Device* d = store_->deviceById(id);
    return d && d->ownerId == c.account->id ? d : nullptr;
}

QJsonObject SimApi::deviceJson(const Device& d) {
    return QJsonObject{{"id", d.id},
                       {"mac", d.mac},
                       {"deviceName", d.deviceName},
                       {"model", d.model},
                       {"version", d.version},
                       {"onlineStatus", d.online ? 1 : 0},
                       {"sn", d.sn},
                       {"ddns", d.ddns},
                       {"deviceType", d.deviceType},
                       {"deviceIp", d.deviceIp},
                       {"displayStatus", SimStore::displayStatus(d.online)}};
}

QJsonObject SimApi::userJson(const Account& a) {
    return QJsonObject{{"id", a.id},
                       {"username", a.username},
                       {"nickname", a.nickname},
                       {"email", a.email},
                       {"phone", a.phone},
                       {"company", a.company},
                       {"region", a.region},
                       {"firstname", a.firstname},
                       {"lastname", a.lastname},
                       {"security", a.twoFactor ? 1 : 0}};
}

QJsonObject SimApi::networkJson(const SimNetwork& n) {
    const QString relayEndpoint = n.relay.ipv4 + u':' + QString::number(n.relay.port);
    const QString channelPrefix = n.channelIp + QStringLiteral("/32");
    return QJsonObject{
        {"networkId", n.networkId},
        {"networkName", n.networkName},
        {"netConfig", QJsonObject{{"udpInterface", QJsonObject{{"privateKey", n.clientPrivateKey},
                                                               {"address", n.clientAddress},
                                                               {"dns", QString()}}},
                                  {"peers", QJsonArray{QJsonObject{
                                                {"publicKey", n.relay.publicKey},
                                                {"allowedIps", QStringLiteral("10.88.0.0/16")},
                                                {"endPoint", relayEndpoint}}}},
                                  {"dns", QString()}}},
        {"kvmList", QJsonArray{QJsonObject{{"mac", n.mac}, {"channelIp", n.channelIp}}}},
        {"connectionInfo",
         QJsonObject{{"rate", 0},
                     {"source", n.clientAddress.section(u'/', 0, 0)},
                     {"connection", QJsonArray{QJsonObject{{"id", n.networkId},
                                                           {"target", n.channelIp},
                                                           {"type", 1},
                                                           {"allowedIps", channelPrefix},
                                                           {"sourceToTarget", true},
                                                           {"targetToSource", true}}}}}},
    };
}

// ---- DeviceService ----

SimReply SimApi::disconnect(Call& c) {
    const QString deviceId = c.params.text("deviceId").value_or(QString());
    const QString networkId = c.params.text("networkId").value_or(QString());
    const auto removed = networks_.removeIf([&](const SimNetwork& n) {
        if (n.accountId != c.account->id)
            return false;
        return networkId.isEmpty() ? (!deviceId.isEmpty() && n.deviceId == deviceId)
                                   : n.networkId == networkId;
    });
    if (removed > 0)
        log(QStringLiteral("network %1 disconnected").arg(networkId));
    return SimReply::ok(true);
}

SimReply SimApi::bindDevice(Call& c) {
    const QString mac = c.params.text("mac").value_or(QString());
    const QString sn = c.params.text("sn").value_or(QString()).trimmed();
    const auto name = c.params.text("deviceName");
    if (!name || name->isEmpty() || name->size() > 24)
        return SimReply::error(10000006);
    Device* d = mac.isEmpty() ? nullptr : store_->deviceByMac(mac);
    if (!d && !sn.isEmpty())
        d = store_->deviceBySn(sn);
    if (!d)
        return SimReply::error(50003185);
    if (!d->ownerId.isEmpty() && d->ownerId != c.account->id)
        return SimReply::error(50003187);
    if (!d->online)
        return SimReply::error(50003199);
    if (d->ownerId != c.account->id && !d->bindMode)
        return SimReply::error(50003186);
    d->ownerId = c.account->id;
    d->deviceName = *name;
    d->bindMode = false;
    markDirty();
    log(QStringLiteral("device %1 bound to %2").arg(d->id, c.account->username));
    return SimReply::ok(deviceJson(*d));
}

SimReply SimApi::getDeviceDetail(Call& c) {
    const QString id = c.req.query(QStringLiteral("id")).value_or(QString());
    if (id.isEmpty())
        return missing();
    const Device* d = ownedDevice(c, id);
    if (!d)
        return SimReply::error(-1007);
    return SimReply::ok(deviceJson(*d));
}

SimReply SimApi::modifyDevice(Call& c) {
    const auto id = c.params.text("id");
    const auto name = c.params.text("deviceName");
    if (!id || id->isEmpty())
        return missing();
    if (!name || name->isEmpty() || name->size() > 24)
        return SimReply::error(10000006);
    Device* d = ownedDevice(c, *id);
    if (!d)
        return SimReply::error(-1007);
    d->deviceName = *name;
    markDirty();
    return SimReply::ok(true);
}

SimReply SimApi::getBindList(Call& c) {
    QJsonArray list;
    for (const auto& d : store_->devices)
        if (d.ownerId == c.account->id)
            list.append(deviceJson(d));
    return SimReply::ok(list);
}

SimReply SimApi::getServerNode(Call&) {
    QJsonArray list;
    for (const auto& n : store_->serverNodes)
        list.append(QJsonObject{{"regionCode", n.regionCode}, {"ipv4", n.ipv4}});
    return SimReply::ok(list);
}

SimReply SimApi::unbindDevice(Call& c) {
    const QString id = c.req.query(QStringLiteral("id")).value_or(QString());
    const QString mac = c.req.query(QStringLiteral("mac")).value_or(QString());
    if (id.isEmpty())
        return missing();
    Device* d = ownedDevice(c, id);
    if (!d || (!mac.isEmpty() && mac != d->mac))
        return SimReply::error(-1007);
    d->ownerId.clear();
    d->deviceName.clear();
    // A device that was just released waits to be bound again.
    d->bindMode = true;
    networks_.removeIf([&](const SimNetwork& n) { return n.deviceId == id; });
    markDirty();
    log(QStringLiteral("device %1 unbound by %2").arg(id, c.account->username));
    return SimReply::ok(true);
}

SimReply SimApi::makeNetwork(Call& c, bool reconnect) {
    const QString deviceId = c.params.text("accessDeviceId").value_or(QString());
    if (deviceId.isEmpty())
        return missing();
    const Device* d = ownedDevice(c, deviceId);
    if (!d)
        return SimReply::error(-1007);
    if (!d->online)
        return SimReply::error(10000005);
    if (store_->serverNodes.isEmpty())
        return SimReply::error(50003188);

    QHash<QString, int> latency;
    for (const auto& v : c.params.value("latencyInfo").toArray()) {
        const QJsonObject o = v.toObject();
        bool ok = false;
        const int ms = o.value("latencyTime").toString().toInt(&ok);
        if (ok)
            latency.insert(o.value("ipv4").toString(), ms);
    }
    QStringList skip;
    for (const auto& v : c.params.value("skipServerNode").toArray())
        if (v.isString())
            skip.append(v.toString());

    // The node with the lowest measured latency that is not to be skipped;
    // when every node is to be skipped, the best one all the same.
    QList<ServerNode> ranked = store_->serverNodes;
    std::stable_sort(ranked.begin(), ranked.end(), [&](const ServerNode& a, const ServerNode& b) {
        return latency.value(a.ipv4, 10000) < latency.value(b.ipv4, 10000);
    });
    auto chosen = std::find_if(ranked.cbegin(), ranked.cend(), [&](const ServerNode& n) {
        return !skip.contains(n.ipv4) && !skip.contains(n.regionCode);
    });
    const ServerNode relay = chosen != ranked.cend() ? *chosen : ranked.first();

    const auto keys = generateX25519KeyPair();
    if (!keys)
        return SimReply::error(50003189);
    const int n = networkCounter_++;
    SimNetwork net;
    net.networkId = QStringLiteral("net-") + randomHex(8);
    net.networkName = QStringLiteral("kvm-") + d->id;
    net.accountId = c.account->id;
    net.deviceId = d->id;
    net.mac = d->mac;
    net.channelIp = d->channelIp;
    net.clientAddress =
        QStringLiteral("10.88.%1.%2/16").arg(128 + (n / 250) % 100).arg(n % 250 + 2);
    net.clientPrivateKey = keys->privateKey;
    net.clientPublicKey = keys->publicKey;
    net.relay = relay;
    net.createdMs = now();
    networks_.removeIf([&](const SimNetwork& o) {
        return o.accountId == net.accountId && o.deviceId == net.deviceId;
    });
    networks_.append(net);
    log(QStringLiteral("network %1 %2 for device %3 through relay %4 %5:%6")
            .arg(net.networkId,
                 reconnect ? QStringLiteral("reconnected") : QStringLiteral("connected"), d->id,
                 relay.regionCode, relay.ipv4)
            .arg(relay.port));
    return SimReply::ok(networkJson(net));
}

SimReply SimApi::connect(Call& c) {
    return makeNetwork(c, false);
}

SimReply SimApi::reconnect(Call& c) {
    return makeNetwork(c, true);
}

SimReply SimApi::restartDevice(Call& c) {
    const QString mac = c.req.query(QStringLiteral("mac")).value_or(QString());
    if (mac.isEmpty())
        return missing();
    const Device* d = store_->deviceByMac(mac);
    if (!d || d->ownerId != c.account->id)
        return SimReply::error(-1007);
    if (!d->online)
        return SimReply::error(10000005);
    log(QStringLiteral("device %1 asked to restart").arg(d->id));
    return SimReply::ok(true);
}

// ---- BasicService ----

SimReply SimApi::getAuthorizeStatus(Call& c) {
    return SimReply::ok(c.session->authorizedUntilMs > now());
}

SimReply SimApi::getUserInfo(Call& c) {
    return SimReply::ok(userJson(*c.account));
}

SimReply SimApi::authCheck2FA(Call& c) {
    const QString token = c.params.text("token").value_or(QString());
    const QString code = c.params.text("code").value_or(QString()).trimmed();
    if (token.isEmpty() || code.isEmpty())
        return missing();
    auto it = signInChecks_.find(token);
    if (it == signInChecks_.end())
        return SimReply::error(-1008);
    if (it->expiresMs < now()) {
        signInChecks_.erase(it);
        return SimReply::error(-1011);
    }
    Account* a = store_->accountById(it->accountId);
    if (!a)
        return SimReply::error(-1008);
    const CodeCheck check = checkSecondFactor(*a, code, c.params.text("email").value_or(QString()));
    if (check == CodeCheck::Expired)
        return SimReply::error(-2009);
    if (check != CodeCheck::Ok)
        return SimReply::error(-2011);
    const QString deviceId = it->deviceId;
    signInChecks_.erase(it);
    if (c.params.flag("flag").value_or(false)) {
        const QString name = c.params.value("deviceInfo").toObject().value("name").toString();
        trustDevice(*a, name, deviceId, c.req.remoteAddress.toString());
    }
    log(QStringLiteral("sign-in of %1 after the two-step check").arg(a->username));
    return SimReply::ok(issueSession(*a, deviceId));
}

SimReply SimApi::login(Call& c) {
    const auto name = c.params.text("name");
    const auto encrypted = c.params.text("password");
    if (!name || !encrypted)
        return missing();
    const auto plain = key_.decryptBase64(encrypted->toLatin1());
    if (!plain)
        return SimReply::error(-1007);
    const QString password = QString::fromUtf8(*plain);
    const QString deviceId = c.params.text("deviceId").value_or(QString());
    Account* a = store_->accountByUsername(*name);
    if (!a)
        a = store_->accountByEmail(*name);
    if (!a || !store_->checkPassword(*a, password)) {
        log(QStringLiteral("sign-in refused for \"%1\"").arg(*name));
        return SimReply::error(-2001);
    }
    const bool trusted =
        !deviceId.isEmpty() &&
        std::any_of(a->trustedDevices.cbegin(), a->trustedDevices.cend(),
                    [&](const TrustedDevice& t) { return t.deviceId == deviceId; });
    if (a->twoFactor && !trusted) {
        const QString temporary = randomHex(24);
        signInChecks_.insert(temporary, Pending{a->id, deviceId, QString(), now() + kTicketMs});
        const QByteArray who =
            QJsonDocument(QJsonObject{{"email", a->email}, {"username", a->username}})
                .toJson(QJsonDocument::Compact);
        log(QStringLiteral("two-step check for %1: authenticator code %2, or \"Send to Email\"")
                .arg(a->username, authenticatorCode(a->username).value_or(QString())));
        return SimReply::envelope(-2010, QString::fromUtf8(who), temporary);
    }
    log(QStringLiteral("sign-in of %1").arg(a->username));
    return SimReply::ok(issueSession(*a, deviceId));
}

SimReply SimApi::registerAccount(Call& c) {
    const QString name = c.params.text("name").value_or(QString()).trimmed();
    const QString email = c.params.text("email").value_or(QString()).trimmed();
    const QString code = c.params.text("verificationCode").value_or(QString()).trimmed();
    const auto pwCipher = c.params.text("password");
    const auto rePwCipher = c.params.text("rePassword");
    if (name.isEmpty() || email.isEmpty() || !pwCipher || !rePwCipher)
        return missing();
    if (!SimRules::isUsername(name))
        return SimReply::error(10001033);
    if (store_->accountByUsername(name))
        return SimReply::error(-2005);
    if (!SimRules::isEmail(email))
        return SimReply::error(10001027);
    if (store_->accountByEmail(email))
        return SimReply::error(-2006);
    const auto pw = key_.decryptBase64(pwCipher->toLatin1());
    const auto rePw = key_.decryptBase64(rePwCipher->toLatin1());
    if (!pw || !rePw)
        return SimReply::error(-1007);
    const QString password = QString::fromUtf8(*pw);
    if (password != QString::fromUtf8(*rePw))
        return SimReply::error(10001034);
    if (const int problem =
            SimRules::passwordProblem(acceptEdgeBlanks_ ? password.trimmed() : password))
        return SimReply::error(problem);
    const CodeCheck check = checkMailCode(kSignUp, email, code);
    if (check == CodeCheck::Expired)
        return SimReply::error(-2009);
    if (check != CodeCheck::Ok)
        return SimReply::error(-2007);
    Account a;
    a.id = store_->newAccountId();
    a.username = name;
    a.email = email;
    a.nickname = name;
    a.region = c.params.text("region").value_or(QString());
    store_->setPassword(a, password);
    store_->accounts.append(a);
    markDirty();
    log(QStringLiteral("account %1 registered").arg(name));
    return SimReply::ok(true);
}

SimReply SimApi::sendEmailCode(Call& c) {
    const QString email = c.params.text("email").value_or(QString()).trimmed();
    if (email.isEmpty())
        return missing();
    if (!SimRules::isEmail(email))
        return SimReply::error(10001027);
    if (store_->accountByEmail(email))
        return SimReply::error(-2006);
    sendMailCode(kSignUp, email);
    return SimReply::ok(true);
}

SimReply SimApi::resetPasswordByEmail(Call& c) {
    const QString email = c.req.query(QStringLiteral("email")).value_or(QString()).trimmed();
    if (email.isEmpty())
        return missing();
    if (!SimRules::isEmail(email))
        return SimReply::error(10001027);
    if (!store_->accountByEmail(email))
        return SimReply::error(2008);
    if (mail_)
        mail_(MailMessage{email, QStringLiteral("password-reset"), QString()});
    return SimReply::ok(true);
}

SimReply SimApi::userCheckOriginalEmail(Call& c) {
    const QString code = c.req.query(QStringLiteral("emailcode")).value_or(QString()).trimmed();
    if (code.isEmpty())
        return SimReply::error(-1005, QStringLiteral("Parameter \"emailcode\" is missing."));
    const CodeCheck check = checkMailCode(kCurrentEmail, c.account->email, code);
    if (check == CodeCheck::Expired)
        return SimReply::error(10001047);
    if (check != CodeCheck::Ok)
        return SimReply::error(10001046);
    c.session->currentEmailVerifiedUntilMs = now() + kAuthorizationMs;
    markDirty();
    return SimReply::ok(true);
}

SimReply SimApi::userSendOriginalEmail(Call& c) {
    const QString email = c.req.query(QStringLiteral("email")).value_or(QString()).trimmed();
    if (email.isEmpty())
        return missing();
    if (email.compare(c.account->email, Qt::CaseInsensitive) != 0)
        return SimReply::error(-2013);
    sendMailCode(kCurrentEmail, c.account->email);
    return SimReply::ok(true);
}

// ---- OldService ----

SimReply SimApi::logout(Call& c) {
    store_->sessions.remove(c.sessionKey);
    markDirty();
    log(QStringLiteral("sign-out of %1").arg(c.account->username));
    return SimReply::ok(true);
}

SimReply SimApi::getSecurity(Call& c) {
    Account& a = *c.account;
    QJsonObject info{{"security", a.twoFactor ? 1 : 0}, {"email", a.email}, {"phone", a.phone}};
    if (!a.twoFactor) {
        // The setup shows the same key until it is confirmed.
        if (a.pendingTotpSecret.isEmpty()) {
            a.pendingTotpSecret = base32Encode(randomBytes(20));
            markDirty();
        }
        info.insert("qr", QStringLiteral("otpauth://totp/Tessaro:%1?secret=%2&issuer=Tessaro")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(a.username)),
                                   a.pendingTotpSecret));
    }
    return SimReply::ok(info);
}

SimReply SimApi::getTrustedDevices(Call& c) {
    QJsonArray list;
    for (const auto& t : c.account->trustedDevices) {
        QJsonObject o{{"id", t.id}, {"name", t.name}};
        if (!t.ip.isEmpty())
            o.insert("ip", t.ip);
        list.append(o);
    }
    return SimReply::ok(list);
}

SimReply SimApi::authenticationPassword(Call& c) {
    const QString name = c.params.text("name").value_or(QString());
    const auto cipher = c.params.text("password");
    if (!cipher)
        return missing();
    const auto plain = key_.decryptBase64(cipher->toLatin1());
    if (!plain)
        return SimReply::error(-1007);
    if (name.compare(c.account->username, Qt::CaseInsensitive) != 0)
        return SimReply::error(-2001);
    if (!store_->checkPassword(*c.account, QString::fromUtf8(*plain)))
        return SimReply::error(-2004);
    if (c.account->twoFactor) {
        const QString ticket = randomHex(24);
        securityChecks_.insert(ticket,
                               Pending{c.account->id, QString(), c.sessionKey, now() + kTicketMs});
        log(QStringLiteral("two-step check for %1: authenticator code %2, or \"Send to Email\"")
                .arg(c.account->username,
                     authenticatorCode(c.account->username).value_or(QString())));
        const QByteArray who = QJsonDocument(QJsonObject{{"email", c.account->email},
                                                         {"username", c.account->username}})
                                   .toJson(QJsonDocument::Compact);
        return SimReply::envelope(-2010, QString::fromUtf8(who), ticket);
    }
    c.session->authorizedUntilMs = now() + kAuthorizationMs;
    markDirty();
    return SimReply::ok(true);
}

SimReply SimApi::modifyPassword(Call& c) {
    const auto cipher = c.params.text("password");
    const auto reCipher = c.params.text("repassword");
    if (!cipher || !reCipher)
        return missing();
    const auto pw = key_.decryptBase64(cipher->toLatin1());
    const auto rePw = key_.decryptBase64(reCipher->toLatin1());
    if (!pw || !rePw)
        return SimReply::error(-1007);
    const QString password = QString::fromUtf8(*pw);
    if (password != QString::fromUtf8(*rePw))
        return SimReply::error(10001034);
    if (const int problem =
            SimRules::passwordProblem(acceptEdgeBlanks_ ? password.trimmed() : password))
        return SimReply::error(problem);
    store_->setPassword(*c.account, password);
    // A new password ends every sign-in of the account.
    const QString accountId = c.account->id;
    store_->sessions.removeIf([&](const auto& it) { return it.value().accountId == accountId; });
    markDirty();
    log(QStringLiteral("password of %1 changed; its sessions ended").arg(c.account->username));
    return SimReply::ok(true);
}

SimReply SimApi::sendEmail(Call& c) {
    const QString email = c.params.text("email").value_or(QString()).trimmed();
    const QString username = c.params.text("username").value_or(QString()).trimmed();
    if (email.isEmpty() || username.isEmpty())
        return missing();
    const Account* a = store_->accountByUsername(username);
    if (!a)
        return SimReply::error(-2002);
    if (email.compare(a->email, Qt::CaseInsensitive) != 0)
        return SimReply::error(-2013);
    sendMailCode(kTwoStep, a->email);
    return SimReply::ok(true);
}

SimReply SimApi::deleteUserSendEmail(Call& c) {
    const QString email = c.params.text("email").value_or(QString()).trimmed();
    if (email.isEmpty())
        return missing();
    if (email.compare(c.account->email, Qt::CaseInsensitive) != 0)
        return SimReply::error(-2013);
    if (mail_)
        mail_(MailMessage{c.account->email, QStringLiteral("account-deletion"), QString()});
    return SimReply::ok(true);
}

SimReply SimApi::authCheckSecurity(Call& c) {
    const QString ticket = c.params.text("token").value_or(QString());
    const QString code = c.params.text("code").value_or(QString()).trimmed();
    if (ticket.isEmpty() || code.isEmpty())
        return missing();
    auto it = securityChecks_.find(ticket);
    if (it == securityChecks_.end() || it->sessionKey != c.sessionKey)
        return SimReply::error(-1008);
    if (it->expiresMs < now()) {
        securityChecks_.erase(it);
        return SimReply::error(-1011);
    }
    const CodeCheck check =
        checkSecondFactor(*c.account, code, c.params.text("email").value_or(QString()));
    if (check == CodeCheck::Expired)
        return SimReply::error(-2009);
    if (check != CodeCheck::Ok)
        return SimReply::error(-2011);
    securityChecks_.erase(it);
    c.session->authorizedUntilMs = now() + kAuthorizationMs;
    markDirty();
    return SimReply::ok(randomHex(16));
}

SimReply SimApi::modifyEmail(Call& c) {
    const QString email = c.params.text("email").value_or(QString());
    const QString code = c.params.text("emailcode").value_or(QString()).trimmed();
    if (email.isEmpty() || code.isEmpty())
        return missing();
    if (c.session->currentEmailVerifiedUntilMs <= now())
        return SimReply::error(-1003);
    if (!SimRules::isEmail(email))
        return SimReply::error(10001027);
    const Account* holder = store_->accountByEmail(email);
    if (holder && holder->id != c.account->id)
        return SimReply::error(-2006);
    const CodeCheck check = checkMailCode(kNewEmail, email, code);
    if (check == CodeCheck::Expired)
        return SimReply::error(-2009);
    if (check != CodeCheck::Ok)
        return SimReply::error(-2007);
    c.account->email = email;
    c.session->currentEmailVerifiedUntilMs = 0;
    markDirty();
    log(QStringLiteral("e-mail address of %1 changed").arg(c.account->username));
    return SimReply::ok(true);
}

SimReply SimApi::userSendEmail(Call& c) {
    const QString email = c.req.query(QStringLiteral("email")).value_or(QString()).trimmed();
    if (email.isEmpty())
        return missing();
    if (!SimRules::isEmail(email))
        return SimReply::error(10001027);
    if (store_->accountByEmail(email))
        return SimReply::error(-2006);
    sendMailCode(kNewEmail, email);
    return SimReply::ok(true);
}

SimReply SimApi::modifySecurity(Call& c) {
    Account& a = *c.account;
    const QString status = c.params.text("status").value_or(QString());
    const QString code = c.params.text("code").value_or(QString()).trimmed();
    if (status == u"1") {
        if (code.isEmpty())
            return SimReply::error(10001013);
        if (!authenticatorMatches(a.pendingTotpSecret, code))
            return SimReply::error(-2011);
        a.totpSecret = a.pendingTotpSecret;
        a.pendingTotpSecret.clear();
        a.twoFactor = true;
        if (c.params.flag("flag").value_or(true))
            trustDevice(a, c.params.text("name").value_or(QString()),
                        c.params.text("deviceId").value_or(QString()),
                        c.req.remoteAddress.toString());
        log(QStringLiteral("two-factor authentication of %1 on").arg(a.username));
    } else if (status == u"0") {
        a.twoFactor = false;
        a.totpSecret.clear();
        a.trustedDevices.clear();
        log(QStringLiteral("two-factor authentication of %1 off").arg(a.username));
    } else {
        return status.isEmpty() ? missing() : SimReply::error(-1007);
    }
    markDirty();
    return SimReply::ok(true);
}

SimReply SimApi::removeTrustedDevices(Call& c) {
    const QString id = c.req.query(QStringLiteral("id")).value_or(QString());
    if (id.isEmpty())
        return missing();
    const auto removed =
        c.account->trustedDevices.removeIf([&](const TrustedDevice& t) { return t.id == id; });
    if (removed == 0)
        return SimReply::error(-1007);
    markDirty();
    return SimReply::ok(true);
}

} // namespace cloudsim
