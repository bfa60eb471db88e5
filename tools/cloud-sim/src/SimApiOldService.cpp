/*
 * Serves the account-security routes: sign-out, two-factor setup, re-authentication, password and
 * address changes, and trusted devices. Re-authentication mirrors the sign-in check.
 * authenticationPassword either opens the session's authorization window at once, or stores a
 * ticket in securityChecks_ bound to this session and answers -2010 for authCheckSecurity to
 * redeem. Two-factor setup takes two calls: getSecurity creates and shows pendingTotpSecret, and
 * modifySecurity with status 1 confirms it. An address change goes userCheckOriginalEmail, then
 * userSendEmail, then modifyEmail.
 */
#include "tools/cloud-sim/src/SimApi.h"
#include "tools/cloud-sim/src/SimApiShared.h"
#include "tools/cloud-sim/src/SimRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace cloudsim {

// ---- OldService ----

SimReply SimApi::logout(Call& c) {
    // Only the session this call came with is removed; the account's other sessions stay.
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
            // 20 random bytes in base32, the secret form that otpauth URIs carry. The markDirty is
            // needed because the new secret must be saved for modifySecurity to check against.
            a.pendingTotpSecret = base32Encode(randomBytes(20));
            markDirty();
        }
        // The username is percent-encoded so spaces or colons can't break the URI label. When
        // two-factor is on, no qr is sent, so this route never shows the active secret.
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
        // Devices recorded without an address get no ip field, not an empty one.
        if (!t.ip.isEmpty())
            o.insert("ip", t.ip);
        list.append(o);
    }
    return SimReply::ok(list);
}

// Refusals in order: no password, a password that can't be decrypted (-1007), a name other than
// the session's username, compared without case (-2001), and a wrong password (-2004). An absent
// name counts as empty and fails the name check.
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
    // The window stays shut for now. The ticket keeps this sessionKey, so authCheckSecurity
    // accepts it only from the same session, and only within kTicketMs.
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

// newPassword decrypts both ciphers, compares them and applies the rules; a nonzero refusal is
// returned unchanged as the error.
SimReply SimApi::modifyPassword(Call& c) {
    const auto cipher = c.params.text("password");
    const auto reCipher = c.params.text("repassword");
    if (!cipher || !reCipher)
        return missing();
    const NewPassword chosen = newPassword(*cipher, *reCipher);
    if (chosen.refusal)
        return SimReply::error(chosen.refusal);
    const QString& password = chosen.password;
    store_->setPassword(*c.account, password);
    // A new password ends every sign-in of the account.
    const QString accountId = c.account->id;
    store_->sessions.removeIf([&](const auto& it) { return it.value().accountId == accountId; });
    markDirty();
    log(QStringLiteral("password of %1 changed; its sessions ended").arg(c.account->username));
    return SimReply::ok(true);
}

// Finds the account by username alone, not through c.account. An unknown user gives -2002, and an
// address that differs, ignoring case, gives -2013.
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

// Sends a notice without a code; this handler itself deletes nothing.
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

// A ticket from another session counts as unknown (-1008). An expired ticket is erased, but a
// wrong code keeps it for retries. On success the window opens for kAuthorizationMs, and the reply
// is a random hex string.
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
    // The check is <= now, so the window counts as closed at exactly its end time.
    if (c.session->currentEmailVerifiedUntilMs <= now())
        return SimReply::error(-1003);
    if (!SimRules::isEmail(email))
        return SimReply::error(10001027);
    const Account* holder = store_->accountByEmail(email);
    // The address may already be the caller's own; only another account holding it gives -2006.
    if (holder && holder->id != c.account->id)
        return SimReply::error(-2006);
    const CodeCheck check = checkMailCode(kNewEmail, email, code);
    if (check == CodeCheck::Expired)
        return SimReply::error(-2009);
    if (check != CodeCheck::Ok)
        return SimReply::error(-2007);
    c.account->email = email;
    // Closing the window means a further change must check the current address again.
    c.session->currentEmailVerifiedUntilMs = 0;
    markDirty();
    log(QStringLiteral("e-mail address of %1 changed").arg(c.account->username));
    return SimReply::ok(true);
}

SimReply SimApi::userSendEmail(Call& c) {
    return mailCodeToUnusedAddress(
        kNewEmail, c.req.query(QStringLiteral("email")).value_or(QString()).trimmed());
}

// Status 1 turns two-factor on only if the code matches the secret getSecurity showed, which then
// becomes the active one. flag defaults to true, so the device is trusted unless flag is sent as
// false. Status 0 drops the active secret and every trusted device. Any other status gives -1007,
// or missing() when status is absent.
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

// The id comes from the query and is a trusted-device id; if it matches nothing, the reply is
// -1007.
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
