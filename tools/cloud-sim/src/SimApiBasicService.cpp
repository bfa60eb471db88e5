/*
 * Handles the sign-in, sign-up and mail-code routes, each working on a Call whose params, session
 * and account are already set; the handlers dereference c.session and c.account without checking
 * them. A sign-in goes through login. It either issues a session at once, or it stores a Pending
 * entry in signInChecks_ under a random token and answers -2010, and authCheck2FA then redeems
 * that token. Registration and the current-address check compare against codes that sendMailCode
 * or mailCodeToUnusedAddress stored, using checkMailCode. Handlers that change stored accounts or
 * sessions call markDirty.
 */
#include "tools/cloud-sim/src/SimApi.h"
#include "tools/cloud-sim/src/SimApiShared.h"
#include "tools/cloud-sim/src/SimRules.h"

#include <QJsonDocument>
#include <algorithm>

namespace cloudsim {

// ---- BasicService ----

SimReply SimApi::getAuthorizeStatus(Call& c) {
    // True while the window set by authenticationPassword or authCheckSecurity (now plus
    // kAuthorizationMs) is open; the comparison is strict, so at exactly authorizedUntilMs it is
    // already closed.
    return SimReply::ok(c.session->authorizedUntilMs > now());
}

SimReply SimApi::getUserInfo(Call& c) {
    return SimReply::ok(userJson(*c.account));
}

// The second step of a sign-in that login answered with -2010. The token is the key login put in
// signInChecks_, and checkSecondFactor checks the code together with the optional email.
SimReply SimApi::authCheck2FA(Call& c) {
    const QString token = c.params.text("token").value_or(QString());
    const QString code = c.params.text("code").value_or(QString()).trimmed();
    if (token.isEmpty() || code.isEmpty())
        return missing();
    auto it = signInChecks_.find(token);
    // An unknown token and a token whose account no longer exists both give -1008.
    if (it == signInChecks_.end())
        return SimReply::error(-1008);
    // An expired token is erased so it can't be tried again. A wrong code below leaves a valid
    // token in place, so the user may retry until kTicketMs runs out.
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
    // The device id is copied before erase, because the Pending behind the iterator is gone
    // afterwards.
    const QString deviceId = it->deviceId;
    signInChecks_.erase(it);
    // With flag set, the signing-in device joins trustedDevices, which is the list login checks to
    // skip this step next time.
    if (c.params.flag("flag").value_or(false)) {
        const QString name = c.params.value("deviceInfo").toObject().value("name").toString();
        trustDevice(*a, name, deviceId, c.req.remoteAddress.toString());
    }
    log(QStringLiteral("sign-in of %1 after the two-step check").arg(a->username));
    return SimReply::ok(issueSession(*a, deviceId));
}

// The name may be a username or an email address, and the username lookup goes first. The password
// arrives encrypted as base64 for key_; a failed decryption gives -1007 before any account is
// looked up.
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
    // An unknown name and a wrong password give the same -2001.
    if (!a || !store_->checkPassword(*a, password)) {
        log(QStringLiteral("sign-in refused for \"%1\"").arg(*name));
        return SimReply::error(-2001);
    }
    // An empty deviceId is never trusted, whatever the list holds.
    const bool trusted =
        !deviceId.isEmpty() &&
        std::any_of(a->trustedDevices.cbegin(), a->trustedDevices.cend(),
                    [&](const TrustedDevice& t) { return t.deviceId == deviceId; });
    // A two-factor account on an untrusted device gets no session yet. A random token, tied to the
    // account and device and valid for kTicketMs (300000 ms), is stored and returned in the -2010
    // envelope with the account's email and username as compact JSON.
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

// The checks run in order, and the first failing one decides the reply: username rules (10001033),
// username taken (-2005), address rules (10001027), address taken (-2006), password pair, then the
// mailed sign-up code. An absent verificationCode is not reported as missing; it reaches
// checkMailCode as an empty string.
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
    const NewPassword chosen = newPassword(*pwCipher, *rePwCipher);
    if (chosen.refusal)
        return SimReply::error(chosen.refusal);
    const QString& password = chosen.password;
    const CodeCheck check = checkMailCode(kSignUp, email, code);
    if (check == CodeCheck::Expired)
        return SimReply::error(-2009);
    if (check != CodeCheck::Ok)
        return SimReply::error(-2007);
    // The nickname starts out equal to the username; region stays empty when it is not sent.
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

// The kSignUp purpose ties this code to the check in registerAccount.
SimReply SimApi::sendEmailCode(Call& c) {
    return mailCodeToUnusedAddress(kSignUp, c.params.text("email").value_or(QString()).trimmed());
}

// The address comes from the query string. Only an address that an account holds gets a mail, and
// that mail has no code; without a mail sink nothing is sent, yet the reply is still true.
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

// The first half of an address change. A code mailed by userSendOriginalEmail opens a
// kAuthorizationMs window on this session, and modifyEmail requires that window to be open.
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

// The given address must equal the account's own, ignoring case; the code is sent to the stored
// address.
SimReply SimApi::userSendOriginalEmail(Call& c) {
    const QString email = c.req.query(QStringLiteral("email")).value_or(QString()).trimmed();
    if (email.isEmpty())
        return missing();
    if (email.compare(c.account->email, Qt::CaseInsensitive) != 0)
        return SimReply::error(-2013);
    sendMailCode(kCurrentEmail, c.account->email);
    return SimReply::ok(true);
}

} // namespace cloudsim
