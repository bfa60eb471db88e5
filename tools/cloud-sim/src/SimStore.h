#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace cloudsim {

struct TrustedDevice {
    QString id;
    QString name;
    QString ip;
    QString deviceId; // the machine identifier the sign-in carried
    qint64 addedMs = 0;
};

struct Account {
    QString id;
    QString username;
    QString email;
    QString nickname;
    QString phone;
    QString company;
    QString region;
    QString firstname;
    QString lastname;
    QByteArray passwordSalt;
    QByteArray passwordHash;
    bool twoFactor = false;
    QString totpSecret;        // Base32, while two-factor authentication is on
    QString pendingTotpSecret; // Base32, offered by the setup until it is confirmed
    QList<TrustedDevice> trustedDevices;
};

// A KVM device the cloud knows, bound to an account or not.
struct Device {
    QString id;
    QString mac; // twelve lower-case hex digits
    QString deviceName;
    QString model;
    QString version;
    QString sn;
    QString ddns;
    QString deviceType;
    QString deviceIp;
    QString channelIp; // the device's address inside the tunnel
    QString ownerId;   // empty: not bound
    bool online = false;
    bool bindMode = false;
};

// A relay node with its WireGuard identity.
struct ServerNode {
    QString regionCode;
    QString ipv4;
    int port = 51820;
    QString privateKey;
    QString publicKey;
};

// One signed-in client, keyed in the store by the SHA-256 of its token.
struct Session {
    QString accountId;
    QString deviceId;
    qint64 createdMs = 0;
    qint64 authorizedUntilMs = 0;
    qint64 currentEmailVerifiedUntilMs = 0;
    int rejectedCode = 0; // non-zero: every request with this token gets that code
};

// Everything the simulator keeps across restarts (with --state).
class SimStore {
public:
    static SimStore seeded();
    static std::optional<SimStore> fromJson(const QJsonObject& json, QString* error);
    QJsonObject toJson() const;

    static QString normalizeMac(const QString& mac);
    static QString displayStatus(bool online) {
        return online ? QStringLiteral("001") : QStringLiteral("002");
    }

    void setPassword(Account& account, const QString& password) const;
    bool checkPassword(const Account& account, const QString& password) const;

    Account* accountById(const QString& id);
    Account* accountByUsername(const QString& username);
    Account* accountByEmail(const QString& email);
    Device* deviceById(const QString& id);
    Device* deviceByMac(const QString& mac);
    Device* deviceBySn(const QString& sn);

    QString newAccountId();
    Device& addDevice(Device device);

    QList<Account> accounts;
    QList<Device> devices;
    QList<ServerNode> serverNodes;
    QHash<QString, Session> sessions;
    int nextAccountNumber = 10001;
    int nextDeviceNumber = 20001;
    int nextChannelHost = 0;
    int nextTrustedNumber = 1;
};

} // namespace cloudsim
