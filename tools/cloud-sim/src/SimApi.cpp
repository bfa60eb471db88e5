/*
 * Serves the simulated cloud's operations from one static route table, in which each entry ties a
 * method and path to an access level, a parameter shape and a member handler. handle() finds the
 * route, checks the RSA-signed time stamp, parses only the declared parameters, resolves the
 * session from the "token" header and then calls the handler. Lasting state (accounts, sessions,
 * devices) lives in the shared SimStore; replay records, mail codes, pending checks and networks
 * are kept here in memory and dropped by clearTransient(). Store changes call markDirty(), and
 * takeDirty() reports and clears the flag so the owner knows when to save.
 */
#include "tools/cloud-sim/src/SimApi.h"

#include "tools/cloud-sim/src/SimApiShared.h"
#include "tools/cloud-sim/src/SimRules.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace cloudsim {

// The store is kept by pointer, so it must outlive this object. The mail and log sinks may be
// empty; sendMailCode() and log() test them before calling.
SimApi::SimApi(SimStore* store, RsaPrivateKey key, Clock clock, MailSink mail, LogSink log)
    : store_(store), key_(std::move(key)), clock_(std::move(clock)), mail_(std::move(mail)),
      log_(std::move(log)) {}

// One path may be listed under several methods, as "/cloud-api/cloud/user/security" is with GET
// and PUT, so lookups must match both method and path.
const QList<SimApi::Route>& SimApi::routes() {
    using E = SimShape::Encoding;
    using K = SimShape::Kind;
    // A shape lists body members with their kinds, plus the names accepted in the query string;
    // json and form differ only in the body encoding.
    const auto json = [](QList<SimShape::Member> body, QList<const char*> query = {}) {
        return SimShape{E::Json, std::move(body), std::move(query)};
    };
    const auto form = [](QList<SimShape::Member> body, QList<const char*> query = {}) {
        return SimShape{E::Form, std::move(body), std::move(query)};
    };
    // Built once, on the first call, and shared by every SimApi instance; the helper lambdas are
    // only used while it is being built.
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

// Matches the path alone, whatever the method, by exact string equality with a route path.
bool SimApi::isApiPath(const QString& path) const {
    return std::any_of(routes().cbegin(), routes().cend(),
                       [&](const Route& r) { return path == QLatin1String(r.path); });
}

void SimApi::log(const QString& line) const {
    if (log_)
        log_(line);
}

// Reads and resets the flag in one step, so each change is reported once.
bool SimApi::takeDirty() {
    const bool d = dirty_;
    dirty_ = false;
    return d;
}

// Only in-memory state is dropped; sessions and accounts in the store survive. Signatures accepted
// before the clear are no longer treated as replays.
void SimApi::clearTransient() {
    seenSignatures_.clear();
    signInChecks_.clear();
    securityChecks_.clear();
    mailCodes_.clear();
    networks_.clear();
}

// Takes the first account whose name matches without regard to case. It uses the active secret
// once two-factor is on, and otherwise the pending one, so a test can read codes during
// enrollment. It returns none when the secret is empty or fails to decode. The time passed on is
// in seconds.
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

// An empty name targets every session, while an unknown name changes nothing and returns 0 without
// marking the store dirty. Each targeted session stores the code, and handle() then answers its
// every request with that error, for example -1002, and returns the count affected.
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

// The loop visits every route: pathKnown records that the path exists under any method, so a known
// path with the wrong method gets 405, not 404. The signature is checked before parameters and
// tokens, so even Open routes need a valid one.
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
    // The refusal text is both logged and embedded in the -1007 reply.
    auto params = SimParams::fromRequest(req, route->shape, &refusal);
    if (!params) {
        log(QStringLiteral("refused %1 %2: %3")
                .arg(QString::fromLatin1(req.method), req.path, refusal));
        return SimReply::error(-1007, QStringLiteral("Input Parameters Error: %1.").arg(refusal));
    }
    Call call{req, *params};
    // Token and Authorized routes both need a live session. Sessions are stored under the SHA-256
    // hex of the token, matching issueSession(), so the raw token is never kept. Authorized routes
    // also require authorizedUntilMs to lie in the future; otherwise -1023.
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
    // Calls the handler as a member-function pointer on this object.
    return (this->*(route->handler))(call);
}

// The signature is the request's time stamp (microseconds since the epoch)
// under the cloud's RSA key: it must open, be fresh, and not be a replay.
std::optional<SimReply> SimApi::checkSignature(const SimRequest& req) {
    // Expired replay records are pruned first, on every call, so the map holds only entries that
    // can still matter.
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
    // The stamp is in microseconds: 1,700,000,000,000,000 becomes 1,700,000,000,000 ms before the
    // freshness test.
    const qint64 stampMs = plain->toLongLong() / 1000;
    if (qAbs(nowMs - stampMs) > kSignatureWindowMs)
        return SimReply::error(-6008);
    if (seenSignatures_.contains(signature))
        return SimReply::error(-6008);
    // A signature is remembered for two windows W. Its stamp is at most nowMs + W, so once the
    // record is pruned the stamp is more than W old and the freshness test already refuses it.
    seenSignatures_.insert(signature, nowMs + 2 * kSignatureWindowMs);
    return std::nullopt;
}

// Only the hash of the token is stored; the raw token is returned to the caller and cannot be
// recovered from the store.
QString SimApi::issueSession(const Account& account, const QString& deviceId) {
    const QString token = randomHex(32);
    store_->sessions.insert(sha256Hex(token.toLatin1()), Session{account.id, deviceId, now()});
    markDirty();
    return token;
}

// Keys are purpose, '|' and the lowered address, so each purpose and address pair holds one code,
// and a new send replaces the earlier code.
void SimApi::sendMailCode(const QString& purpose, const QString& email) {
    const QString code = randomDigits(6);
    mailCodes_.insert(purpose + u'|' + email.toLower(), MailCode{code, now() + kMailCodeMs});
    if (mail_)
        mail_(MailMessage{email, purpose, code});
}

// Both texts are RSA-decrypted from base64: a failure gives -1007 and a mismatch gives 10001034.
// When acceptEdgeBlanks_ is set the rules judge the trimmed text, but the password returned keeps
// its blanks.
SimApi::NewPassword SimApi::newPassword(const QString& cipher,
                                        const QString& repeatedCipher) const {
    const auto pw = key_.decryptBase64(cipher.toLatin1());
    const auto rePw = key_.decryptBase64(repeatedCipher.toLatin1());
    if (!pw || !rePw)
        return {.refusal = -1007};
    const QString password = QString::fromUtf8(*pw);
    if (password != QString::fromUtf8(*rePw))
        return {.refusal = 10001034};
    if (const int problem =
            SimRules::passwordProblem(acceptEdgeBlanks_ ? password.trimmed() : password))
        return {.refusal = problem};
    return {.password = password};
}

// Checks run in order: empty gives the missing-parameter reply, a malformed address 10001027, an
// address already on an account -2006; only then is a code sent.
SimReply SimApi::mailCodeToUnusedAddress(const QString& purpose, const QString& email) {
    if (email.isEmpty())
        return missing();
    if (!SimRules::isEmail(email))
        return SimReply::error(10001027);
    if (store_->accountByEmail(email))
        return SimReply::error(-2006);
    sendMailCode(purpose, email);
    return SimReply::ok(true);
}

// A wrong code leaves the stored one in place, so retries work until expiry. A right code is
// removed whether it is still valid or has expired, so each code works once. Expiry is only tested
// after a match, so a wrong guess against an expired code reports Wrong.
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

// Accepts the previous, current and next 30-second step: at t = 1000 it tries 970, 1000 and 1030.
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
    // Only the active secret counts here, unlike authenticatorCode(). A failed authenticator match
    // still falls through to the mailed code when the given address is the account's own.
    if (account.twoFactor && authenticatorMatches(account.totpSecret, code))
        return CodeCheck::Ok;
    if (!email.isEmpty() && email.compare(account.email, Qt::CaseInsensitive) == 0)
        return checkMailCode(kTwoStep, account.email, code);
    return CodeCheck::Wrong;
}

// An entry with the same non-empty deviceId is replaced; an empty deviceId always appends. Numbers
// come from a store counter that only rises, so they are never reused.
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

// Yields null both for an unknown id and for a device of another account; c.account must be set,
// as it is on token routes.
Device* SimApi::ownedDevice(const Call& c, const QString& id) {
    Device* d = store_->deviceById(id);
    return d && d->ownerId == c.account->id ? d : nullptr;
}

QJsonObject SimApi::deviceJson(const Device& d) {
    // onlineStatus carries the flag as 1 or 0, next to the store's text for the same state.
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
    // security is 1 when two-factor is on, else 0.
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
    // The endpoint joins the relay's IPv4 address and port with a colon.
    const QString relayEndpoint = n.relay.ipv4 + u':' + QString::number(n.relay.port);
    // A /32 prefix limits the connection to the single channel address.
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

} // namespace cloudsim
