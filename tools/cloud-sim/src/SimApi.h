#pragma once

#include "tools/cloud-sim/src/SimCrypto.h"
#include "tools/cloud-sim/src/SimReply.h"
#include "tools/cloud-sim/src/SimRequest.h"
#include "tools/cloud-sim/src/SimStore.h"

#include <QHash>
#include <QList>
#include <functional>
#include <optional>

namespace cloudsim {

// A mail the real cloud would send.  Link mails carry no code.
struct MailMessage {
    QString to;
    QString purpose;
    QString code;
};

// A network handed out by connect or reconnect.
struct SimNetwork {
    QString networkId;
    QString networkName;
    QString accountId;
    QString deviceId;
    QString mac;
    QString channelIp;
    QString clientAddress;
    QString clientPrivateKey;
    QString clientPublicKey;
    ServerNode relay;
    qint64 createdMs = 0;
};

// The 31 operations of the cloud API over the store: signature and token
// checks, then one handler per route.
class SimApi {
public:
    using Clock = std::function<qint64()>;
    using MailSink = std::function<void(const MailMessage&)>;
    using LogSink = std::function<void(const QString&)>;

    static constexpr qint64 kSignatureWindowMs = 300000;
    static constexpr qint64 kAuthorizationMs = 600000;
    static constexpr qint64 kTicketMs = 300000;
    static constexpr qint64 kMailCodeMs = 600000;

    SimApi(SimStore* store, RsaPrivateKey key, Clock clock, MailSink mail, LogSink log);

    bool isApiPath(const QString& path) const;
    SimReply handle(const SimRequest& request);

    // True once after any change of the store, so the owner can save it.
    bool takeDirty();
    void clearTransient();
    const QList<SimNetwork>& networks() const { return networks_; }
    std::optional<QString> authenticatorCode(const QString& username) const;
    // A cloud that also takes new passwords with leading or trailing blanks
    // (their rules are checked without them); off by default.
    void setAcceptEdgeBlanks(bool accept) { acceptEdgeBlanks_ = accept; }
    // Marks the sessions (of one user, or all when empty) so they get `code`.
    int rejectSessions(int code, const QString& username);

private:
    struct Call {
        const SimRequest& req;
        SimParams params;
        QString sessionKey;
        Session* session = nullptr;
        Account* account = nullptr;
    };
    enum class Access { Open, Token, Authorized };
    struct Route {
        const char* method;
        const char* path;
        Access access;
        SimReply (SimApi::*handler)(Call&);
        SimShape shape;
    };
    struct Pending {
        QString accountId;
        QString deviceId;
        QString sessionKey;
        qint64 expiresMs = 0;
    };
    struct MailCode {
        QString code;
        qint64 expiresMs = 0;
    };
    enum class CodeCheck { Ok, Wrong, Expired };

    static const QList<Route>& routes();
    std::optional<SimReply> checkSignature(const SimRequest& req);
    qint64 now() const { return clock_(); }
    void log(const QString& line) const;
    void markDirty() { dirty_ = true; }

    QString issueSession(const Account& account, const QString& deviceId);
    void sendMailCode(const QString& purpose, const QString& email);
    // A new password sent twice, encrypted: the password, or the code refusing it (not
    // decryptable, the two differ, or it breaks the rules).
    struct NewPassword {
        QString password;
        int refusal = 0;
    };
    NewPassword newPassword(const QString& cipher, const QString& repeatedCipher) const;
    // Mails a code for `purpose` to an address no account holds (sign-up, a new address).
    SimReply mailCodeToUnusedAddress(const QString& purpose, const QString& email);
    CodeCheck checkMailCode(const QString& purpose, const QString& email, const QString& code);
    bool authenticatorMatches(const QString& secret, const QString& code) const;
    CodeCheck checkSecondFactor(const Account& account, const QString& code, const QString& email);
    void trustDevice(Account& account, const QString& name, const QString& deviceId,
                     const QString& ip);
    Device* ownedDevice(const Call& c, const QString& id);
    SimReply makeNetwork(Call& c, bool reconnect);

    static QJsonObject deviceJson(const Device& d);
    static QJsonObject userJson(const Account& a);
    static QJsonObject networkJson(const SimNetwork& n);

    // DeviceService
    SimReply disconnect(Call& c);
    SimReply bindDevice(Call& c);
    SimReply getDeviceDetail(Call& c);
    SimReply modifyDevice(Call& c);
    SimReply getBindList(Call& c);
    SimReply getServerNode(Call& c);
    SimReply unbindDevice(Call& c);
    SimReply connect(Call& c);
    SimReply reconnect(Call& c);
    SimReply restartDevice(Call& c);
    // BasicService
    SimReply getAuthorizeStatus(Call& c);
    SimReply getUserInfo(Call& c);
    SimReply authCheck2FA(Call& c);
    SimReply login(Call& c);
    SimReply registerAccount(Call& c);
    SimReply sendEmailCode(Call& c);
    SimReply resetPasswordByEmail(Call& c);
    SimReply userCheckOriginalEmail(Call& c);
    SimReply userSendOriginalEmail(Call& c);
    // OldService
    SimReply logout(Call& c);
    SimReply getSecurity(Call& c);
    SimReply getTrustedDevices(Call& c);
    SimReply authenticationPassword(Call& c);
    SimReply modifyPassword(Call& c);
    SimReply sendEmail(Call& c);
    SimReply deleteUserSendEmail(Call& c);
    SimReply authCheckSecurity(Call& c);
    SimReply modifyEmail(Call& c);
    SimReply userSendEmail(Call& c);
    SimReply modifySecurity(Call& c);
    SimReply removeTrustedDevices(Call& c);

    SimStore* store_;
    RsaPrivateKey key_;
    Clock clock_;
    MailSink mail_;
    LogSink log_;
    bool dirty_ = false;
    bool acceptEdgeBlanks_ = false;
    QHash<QByteArray, qint64> seenSignatures_;
    QHash<QString, Pending> signInChecks_;   // temporary token of a -2010 sign-in
    QHash<QString, Pending> securityChecks_; // ticket of a -2010 re-authentication
    QHash<QString, MailCode> mailCodes_;     // purpose + "|" + address
    QList<SimNetwork> networks_;
    int networkCounter_ = 0;
};

} // namespace cloudsim
