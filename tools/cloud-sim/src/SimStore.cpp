/*
 * Holds the simulator's accounts, devices, relay nodes and sessions, builds a seeded demo store,
 * and round-trips everything through JSON. seeded() creates accounts through newAccountId and
 * setPassword, and devices through addDevice, which fills empty device fields from the counters
 * and fixed defaults. fromJson reads each list through readArray and fills missing counters from
 * the counts it read. It then raises the id counters past every numeric id in the file, so later
 * ids do not collide. Lookups scan the lists linearly and return pointers into them, and a later
 * append to the same list may invalidate those pointers.
 */
#include "tools/cloud-sim/src/SimStore.h"

#include "tools/cloud-sim/src/SimCrypto.h"

#include <QDateTime>
#include <QJsonArray>

namespace cloudsim {

namespace {

// The demo accounts share a password; the two-factor one has a fixed
// authenticator secret so it can be added to an authenticator app once.
const char kDemoPassword[] = "Demo1234!";
// Given to the two-factor demo account as its totpSecret in seeded().
const char kDemo2faSecret[] = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI";

QString channelIpFor(int n) {
    return QStringLiteral("10.88.%1.%2").arg(1 + n / 250).arg(n % 250 + 2);
}

// If generateX25519KeyPair returns nothing, the node is still returned, with both key strings
// empty.
ServerNode makeNode(const QString& region, const QString& ipv4, int port) {
    ServerNode node{region, ipv4, port, {}, {}};
    if (auto pair = generateX25519KeyPair()) {
        node.privateKey = pair->privateKey;
        node.publicKey = pair->publicKey;
    }
    return node;
}

// A missing or non-string value comes back as an empty QString.
QString str(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString();
}

// Decodes the Base64 text that toJson writes for salts and hashes; a missing key gives empty
// bytes.
QByteArray bytes64(const QJsonObject& o, const char* key) {
    return QByteArray::fromBase64(o.value(QLatin1String(key)).toString().toLatin1());
}

// An absent or null value counts as an empty array and succeeds. A non-array, or any element that
// is not an object, sets *error and fails. After success, callers can call toObject() on every
// element without checking.
bool readArray(const QJsonObject& root, const char* key, QJsonArray* out, QString* error) {
    const QJsonValue v = root.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        *out = {};
        return true;
    }
    if (!v.isArray()) {
        *error = QStringLiteral("\"%1\" is not an array").arg(QLatin1String(key));
        return false;
    }
    *out = v.toArray();
    for (const auto& e : *out) {
        if (!e.isObject()) {
            *error =
                QStringLiteral("an element of \"%1\" is not an object").arg(QLatin1String(key));
            return false;
        }
    }
    return true;
}

// Two loopback relays, jp and us, on the same port, each with freshly generated keys. Used by
// seeded() and whenever a loaded file yields no nodes.
QList<ServerNode> defaultNodes() {
    return {makeNode(QStringLiteral("jp"), QStringLiteral("127.0.0.1"), 51820),
            makeNode(QStringLiteral("us"), QStringLiteral("127.0.0.2"), 51820)};
}

} // namespace

// Lower-cases the text and drops ':' and '-', then trims the ends. "02:00:A1:00:00:01" becomes
// "0200a1000001"; other separators such as '.' are kept.
QString SimStore::normalizeMac(const QString& mac) {
    QString out = mac.toLower();
    out.remove(u':');
    out.remove(u'-');
    return out.trimmed();
}

// Every call draws a new 16-byte salt, so setting the same password twice stores different hashes.
void SimStore::setPassword(Account& account, const QString& password) const {
    account.passwordSalt = randomBytes(16);
    account.passwordHash = hashPassword(password, account.passwordSalt);
}

// An account without a stored hash never matches, whatever password is given. Otherwise the
// candidate is hashed with the stored salt and compared through constantTimeEquals.
bool SimStore::checkPassword(const Account& account, const QString& password) const {
    if (account.passwordHash.isEmpty())
        return false;
    return constantTimeEquals(hashPassword(password, account.passwordSalt), account.passwordHash);
}

Account* SimStore::accountById(const QString& id) {
    for (auto& a : accounts)
        if (a.id == id)
            return &a;
    return nullptr;
}

// Matches ignore case and return the first hit. An empty query never matches, not even an account
// whose username is empty.
Account* SimStore::accountByUsername(const QString& username) {
    for (auto& a : accounts)
        if (!username.isEmpty() && a.username.compare(username, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

// Same rule as the username lookup: case-insensitive, first hit, and an empty query finds nothing.
Account* SimStore::accountByEmail(const QString& email) {
    for (auto& a : accounts)
        if (!email.isEmpty() && a.email.compare(email, Qt::CaseInsensitive) == 0)
            return &a;
    return nullptr;
}

// An empty id never matches.
Device* SimStore::deviceById(const QString& id) {
    for (auto& d : devices)
        if (!id.isEmpty() && d.id == id)
            return &d;
    return nullptr;
}

// Exactly as stored: the cloud keeps twelve lower-case hex digits.
Device* SimStore::deviceByMac(const QString& mac) {
    // The argument is not normalized here, so callers holding a MAC with separators must pass it
    // through normalizeMac first.
    for (auto& d : devices)
        if (!mac.isEmpty() && d.mac == mac)
            return &d;
    return nullptr;
}

Device* SimStore::deviceBySn(const QString& sn) {
    for (auto& d : devices)
        if (!sn.isEmpty() && d.sn == sn)
            return &d;
    return nullptr;
}

// Returns the counter's value and then advances it, so the first call on a fresh store gives
// "10001".
QString SimStore::newAccountId() {
    return QString::number(nextAccountNumber++);
}

// Fills only fields left empty, so a device that arrives with values keeps them; the MAC is
// normalized in every case. The id and channel host come from their counters, and each use
// advances them. The returned reference points into devices and may be invalidated by a later
// append.
Device& SimStore::addDevice(Device device) {
    if (device.id.isEmpty())
        device.id = QString::number(nextDeviceNumber++);
    device.mac = normalizeMac(device.mac);
    if (device.channelIp.isEmpty())
        device.channelIp = channelIpFor(nextChannelHost++);
    if (device.model.isEmpty())
        device.model = QStringLiteral("TQ4");
    if (device.version.isEmpty())
        device.version = QStringLiteral("1.2.0");
    if (device.deviceType.isEmpty())
        device.deviceType = QStringLiteral("kvm");
    // Built from the serial's last eight characters: sn "tq4demo000000001" gives "tq4-00000001".
    if (device.ddns.isEmpty())
        device.ddns = QStringLiteral("tq4-") + device.sn.right(8);
    devices.append(device);
    return devices.last();
}

// Builds three accounts in region jp and eight devices: five owned, and three unbound in different
// online and bind-mode states. Ids come from the counters, so the accounts get 10001 to 10003 and
// the devices 20001 to 20008.
SimStore SimStore::seeded() {
    SimStore s;
    // Returns a reference into s.accounts. Each caller uses it before the next append can move the
    // list.
    auto addAccount = [&s](const QString& username, const QString& email, const QString& nickname,
                           const QString& password) -> Account& {
        Account a;
        a.id = s.newAccountId();
        a.username = username;
        a.email = email;
        a.nickname = nickname;
        a.region = QStringLiteral("jp");
        s.setPassword(a, password);
        s.accounts.append(a);
        return s.accounts.last();
    };
    // Only a copy of the id is kept, because the next addAccount may invalidate the returned
    // reference.
    const QString demoId = addAccount(QStringLiteral("demo"), QStringLiteral("demo@tessaro.local"),
                                      QStringLiteral("Demo"), QLatin1String(kDemoPassword))
                               .id;
    Account& twoFa = addAccount(QStringLiteral("demo2fa"), QStringLiteral("demo2fa@tessaro.local"),
                                QStringLiteral("Demo 2FA"), QLatin1String(kDemoPassword));
    // twoFa is changed and its id copied before the next addAccount call.
    twoFa.twoFactor = true;
    twoFa.totpSecret = QLatin1String(kDemo2faSecret);
    const QString twoFaId = twoFa.id;
    const QString otherId =
        addAccount(QStringLiteral("otheruser"), QStringLiteral("other@tessaro.local"),
                   QStringLiteral("Other"), QStringLiteral("Other1234!x"))
            .id;

    auto add = [&s](int n, const QString& name, const QString& owner, bool online, bool bindMode,
                    const QString& snPrefix) {
        Device d;
        // The MAC ends in n as two digits: n=6 gives "0200a1000006".
        d.mac = QStringLiteral("0200a10000%1").arg(n, 2, 10, QLatin1Char('0'));
        // Pads n with zeros so the prefix plus the number is 16 characters. "tq4spare" leaves room
        // for 8 digits, giving "tq4spare00000006".
        d.sn =
            snPrefix + QStringLiteral("%1").arg(n, 16 - int(snPrefix.size()), 10, QLatin1Char('0'));
        d.deviceName = name;
        d.ownerId = owner;
        d.online = online;
        d.bindMode = bindMode;
        // n=1 gives 192.168.1.101.
        d.deviceIp = QStringLiteral("192.168.1.%1").arg(100 + n);
        s.addDevice(d);
    };
    const QString demoSn = QStringLiteral("tq4demo");
    const QString spareSn = QStringLiteral("tq4spare");
    add(1, QStringLiteral("Office KVM"), demoId, true, false, demoSn);
    add(2, QStringLiteral("Lab KVM"), demoId, true, false, demoSn);
    add(3, QStringLiteral("Server Room KVM"), demoId, false, false, demoSn);
    add(4, QStringLiteral("Home KVM"), twoFaId, true, false, demoSn);
    add(5, QStringLiteral("Someone Else's KVM"), otherId, true, false, demoSn);
    add(6, QString(), QString(), true, true, spareSn);  // ready to bind
    add(7, QString(), QString(), false, true, spareSn); // offline
    add(8, QString(), QString(), true, false, spareSn); // not in binding mode
    // Keys are generated on every seeding, so two separately seeded stores have different relay
    // keys.
    s.serverNodes = defaultNodes();
    return s;
}

// Writes the four lists, the sessions as an object under the same keys as sessions, and the
// counters, so fromJson can resume numbering where this store stopped. Private keys, salts and
// hashes are written as they are held.
QJsonObject SimStore::toJson() const {
    QJsonArray accountsJson;
    for (const auto& a : accounts) {
        QJsonArray trusted;
        for (const auto& t : a.trustedDevices)
            trusted.append(QJsonObject{{"id", t.id},
                                       {"name", t.name},
                                       {"ip", t.ip},
                                       {"deviceId", t.deviceId},
                                       {"addedMs", t.addedMs}});
        accountsJson.append(QJsonObject{
            {"id", a.id},
            {"username", a.username},
            {"email", a.email},
            {"nickname", a.nickname},
            {"phone", a.phone},
            {"company", a.company},
            {"region", a.region},
            {"firstname", a.firstname},
            {"lastname", a.lastname},
            {"passwordSalt", QString::fromLatin1(a.passwordSalt.toBase64())},
            {"passwordHash", QString::fromLatin1(a.passwordHash.toBase64())},
            {"twoFactor", a.twoFactor},
            {"totpSecret", a.totpSecret},
            {"pendingTotpSecret", a.pendingTotpSecret},
            {"trustedDevices", trusted},
        });
    }
    QJsonArray devicesJson;
    for (const auto& d : devices)
        devicesJson.append(QJsonObject{{"id", d.id},
                                       {"mac", d.mac},
                                       {"deviceName", d.deviceName},
                                       {"model", d.model},
                                       {"version", d.version},
                                       {"sn", d.sn},
                                       {"ddns", d.ddns},
                                       {"deviceType", d.deviceType},
                                       {"deviceIp", d.deviceIp},
                                       {"channelIp", d.channelIp},
                                       {"ownerId", d.ownerId},
                                       {"online", d.online},
                                       {"bindMode", d.bindMode}});
    QJsonArray nodesJson;
    for (const auto& n : serverNodes)
        nodesJson.append(QJsonObject{{"regionCode", n.regionCode},
                                     {"ipv4", n.ipv4},
                                     {"port", n.port},
                                     {"privateKey", n.privateKey},
                                     {"publicKey", n.publicKey}});
    QJsonObject sessionsJson;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        sessionsJson.insert(
            it.key(), QJsonObject{{"accountId", it->accountId},
                                  {"deviceId", it->deviceId},
                                  {"createdMs", it->createdMs},
                                  {"authorizedUntilMs", it->authorizedUntilMs},
                                  {"currentEmailVerifiedUntilMs", it->currentEmailVerifiedUntilMs},
                                  {"rejectedCode", it->rejectedCode}});
    return QJsonObject{
        {"version", 1},
        {"accounts", accountsJson},
        {"devices", devicesJson},
        {"serverNodes", nodesJson},
        {"sessions", sessionsJson},
        {"counters", QJsonObject{{"nextAccountNumber", nextAccountNumber},
                                 {"nextDeviceNumber", nextDeviceNumber},
                                 {"nextChannelHost", nextChannelHost},
                                 {"nextTrustedNumber", nextTrustedNumber}}},
    };
}

// Returns nullopt with a message on the first structural problem, checked in this order: accounts,
// each account's trustedDevices, devices, serverNodes, sessions. A field of the wrong type is read
// as empty, false or zero instead of failing.
std::optional<SimStore> SimStore::fromJson(const QJsonObject& root, QString* error) {
    QString dummy;
    // Lets callers pass a null error pointer; messages then go to a local string.
    QString* err = error ? error : &dummy;
    SimStore s;
    QJsonArray arr;
    if (!readArray(root, "accounts", &arr, err))
        return std::nullopt;
    for (const auto& v : arr) {
        const QJsonObject o = v.toObject();
        Account a;
        a.id = str(o, "id");
        a.username = str(o, "username");
        a.email = str(o, "email");
        a.nickname = str(o, "nickname");
        a.phone = str(o, "phone");
        a.company = str(o, "company");
        a.region = str(o, "region");
        a.firstname = str(o, "firstname");
        a.lastname = str(o, "lastname");
        a.passwordSalt = bytes64(o, "passwordSalt");
        a.passwordHash = bytes64(o, "passwordHash");
        a.twoFactor = o.value("twoFactor").toBool();
        a.totpSecret = str(o, "totpSecret");
        a.pendingTotpSecret = str(o, "pendingTotpSecret");
        QJsonArray trusted;
        if (!readArray(o, "trustedDevices", &trusted, err))
            return std::nullopt;
        for (const auto& t : trusted) {
            const QJsonObject to = t.toObject();
            a.trustedDevices.append(TrustedDevice{str(to, "id"), str(to, "name"), str(to, "ip"),
                                                  str(to, "deviceId"),
                                                  qint64(to.value("addedMs").toDouble())});
        }
        // This check runs after the account's trusted devices are read, so an account that lacks
        // an id but has a bad trustedDevices value reports the array error.
        if (a.id.isEmpty() || a.username.isEmpty()) {
            *err = QStringLiteral("an account lacks \"id\" or \"username\"");
            return std::nullopt;
        }
        s.accounts.append(a);
    }
    if (!readArray(root, "devices", &arr, err))
        return std::nullopt;
    for (const auto& v : arr) {
        const QJsonObject o = v.toObject();
        // Devices are built directly, not through addDevice, so an empty model, version, type or
        // ddns stays empty. Only channelIp is filled in later.
        Device d;
        d.id = str(o, "id");
        // Normalized as addDevice does, so MACs written with separators still match normalized
        // lookups.
        d.mac = normalizeMac(str(o, "mac"));
        d.deviceName = str(o, "deviceName");
        d.model = str(o, "model");
        d.version = str(o, "version");
        d.sn = str(o, "sn");
        d.ddns = str(o, "ddns");
        d.deviceType = str(o, "deviceType");
        d.deviceIp = str(o, "deviceIp");
        d.channelIp = str(o, "channelIp");
        d.ownerId = str(o, "ownerId");
        d.online = o.value("online").toBool();
        d.bindMode = o.value("bindMode").toBool();
        if (d.id.isEmpty()) {
            *err = QStringLiteral("a device lacks \"id\"");
            return std::nullopt;
        }
        s.devices.append(d);
    }
    if (!readArray(root, "serverNodes", &arr, err))
        return std::nullopt;
    for (const auto& v : arr) {
        const QJsonObject o = v.toObject();
        // A missing or non-numeric port falls back to 51820.
        ServerNode n{str(o, "regionCode"),
                     str(o, "ipv4"),
                     o.value("port").toInt(51820),
                     str(o, "privateKey"),
                     {}};
        // The public half always follows the private key; a node without one gets a new pair.
        if (auto pub = x25519PublicKey(n.privateKey)) {
            n.publicKey = *pub;
        } else if (auto pair = generateX25519KeyPair()) {
            n.privateKey = pair->privateKey;
            n.publicKey = pair->publicKey;
        }
        s.serverNodes.append(n);
    }
    // A file with no node list, or an empty one, gets the two default loopback relays.
    if (s.serverNodes.isEmpty())
        s.serverNodes = defaultNodes();
    const QJsonValue sessionsValue = root.value("sessions");
    // Unlike the lists, sessions must be an object when present; a missing or null value gives no
    // sessions.
    if (!sessionsValue.isUndefined() && !sessionsValue.isNull() && !sessionsValue.isObject()) {
        *err = QStringLiteral("\"sessions\" is not an object");
        return std::nullopt;
    }
    const QJsonObject sessionsJson = sessionsValue.toObject();
    for (auto it = sessionsJson.begin(); it != sessionsJson.end(); ++it) {
        // A non-object entry becomes a session with empty ids and zero times rather than an error.
        const QJsonObject o = it.value().toObject();
        s.sessions.insert(it.key(),
                          Session{str(o, "accountId"), str(o, "deviceId"),
                                  qint64(o.value("createdMs").toDouble()),
                                  qint64(o.value("authorizedUntilMs").toDouble()),
                                  qint64(o.value("currentEmailVerifiedUntilMs").toDouble()),
                                  o.value("rejectedCode").toInt()});
    }
    const QJsonObject counters = root.value("counters").toObject();
    // A missing counter starts from the base plus the number of items read: two accounts with no
    // counters give nextAccountNumber 10003.
    s.nextAccountNumber = counters.value("nextAccountNumber").toInt(10001 + int(s.accounts.size()));
    s.nextDeviceNumber = counters.value("nextDeviceNumber").toInt(20001 + int(s.devices.size()));
    // With three devices and no counter, the next channel host is 3, which channelIpFor turns into
    // 10.88.1.5.
    s.nextChannelHost = counters.value("nextChannelHost").toInt(int(s.devices.size()));
    s.nextTrustedNumber = counters.value("nextTrustedNumber").toInt(1);
    // Devices stored without a channelIp get one here, once the counter is known, and each one
    // advances the counter.
    for (auto& d : s.devices)
        if (d.channelIp.isEmpty())
            d.channelIp = channelIpFor(s.nextChannelHost++);
    // Ids handed out later must not collide with what the file holds.
    for (const auto& a : s.accounts)
        s.nextAccountNumber = qMax(s.nextAccountNumber, a.id.toInt() + 1);
    for (const auto& d : s.devices)
        s.nextDeviceNumber = qMax(s.nextDeviceNumber, d.id.toInt() + 1);
    return s;
}

} // namespace cloudsim
