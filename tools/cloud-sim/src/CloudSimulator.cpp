/*
 * Runs a local HTTPS server standing in for the cloud service. start() loads the RSA key, the TLS
 * certificate and key, an optional log file and version file, and the persisted store, then builds
 * the SimApi and listens on loopback. onRequest sends /__sim/ paths to handleControl. Other
 * requests are recorded, matched against faults, and answered after any delay with the fault's
 * reply, a published version file, or the SimApi's reply. The store is saved whenever the API
 * reports it dirty, and write() sends each log line to stdout, the log file and the logLine
 * signal.
 */
#include "tools/cloud-sim/src/CloudSimulator.h"

#include "core/config/BuildConfig.h"
#include "tools/cloud-sim/src/SimHttpServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <cstdio>
#include <sys/stat.h>

namespace cloudsim {

namespace {

// Paths under this prefix are control endpoints; they bypass both the request log and the faults.
const QString kControlPrefix = QStringLiteral("/__sim/");
// The request log keeps at most this many entries and drops the oldest first.
constexpr int kRequestLogLimit = 2000;
// Largest delay a fault may set, in milliseconds (ten minutes).
constexpr int kMaxDelayMs = 600000;

// On failure sets *error and returns an empty array. On success it leaves *error as it was, so
// callers start from an empty string and test it after each read; error must not be null.
QByteArray readAll(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return {};
    }
    return f.readAll();
}

// Strips all newlines, carriage returns and spaces, so two PEM texts compare equal regardless of
// how they are wrapped.
QString squeeze(QByteArray pem) {
    return QString::fromLatin1(pem.replace('\n', "").replace('\r', "").replace(' ', "")).trimmed();
}

// Control error reply: status 400 with ok false and the reason.
SimReply badControl(const QString& why) {
    return SimReply::control(400, QJsonObject{{"ok", false}, {"error", why}});
}

// Where the program looks for the version file of each build channel.
const QStringList kVersionFilePaths{QStringLiteral("/app/kvm/app_version.json"),
                                    QStringLiteral("/app/kvm/app_version_cn.json"),
                                    QStringLiteral("/app/kvm/app_version_cnTest.json"),
                                    QStringLiteral("/app/kvm/app_version_test.json")};

// A status counts as known only when the responder's status enum has a named value for it.
bool knownStatus(int status) {
    return QMetaEnum::fromType<QHttpServerResponder::StatusCode>().valueToKey(status) != nullptr;
}

} // namespace

QString SimOptions::defaultCertFile() {
    return QStringLiteral(TESSARO_SIM_DEFAULT_CERT);
}

QString SimOptions::defaultKeyFile() {
    return QStringLiteral(TESSARO_SIM_DEFAULT_KEY);
}

QString SimOptions::defaultRsaKeyFile() {
    return QStringLiteral(TESSARO_SIM_RSA_KEY_FILE);
}

// The clock defaults to wall time in milliseconds. SimApi and the request log both read it through
// clock_.
CloudSimulator::CloudSimulator(QObject* parent)
    : QObject(parent), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

CloudSimulator::~CloudSimulator() = default;

QString CloudSimulator::baseUrl() const {
    return QStringLiteral("https://localhost:%1").arg(port_);
}

// makeApi hands SimApi a lambda that calls clock_ on each use, so a clock set after start still
// reaches the API.
void CloudSimulator::setClock(std::function<qint64()> nowMs) {
    clock_ = std::move(nowMs);
}

// Looked up by lower-cased address, matching how onMail stores it; only the latest code per
// address is kept.
std::optional<QString> CloudSimulator::lastMailCode(const QString& email) const {
    const auto it = lastMailCodes_.constFind(email.toLower());
    if (it == lastMailCodes_.cend())
        return std::nullopt;
    return *it;
}

// Before start there is no API, so there is no code.
std::optional<QString> CloudSimulator::authenticatorCode(const QString& username) const {
    return api_ ? api_->authenticatorCode(username) : std::nullopt;
}

const QList<SimNetwork>& CloudSimulator::networks() const {
    // A static empty list lets a reference be returned before start.
    static const QList<SimNetwork> none;
    return api_ ? api_->networks() : none;
}

// When stamped, a local-time prefix is added for stdout and the file, but the logLine signal gets
// the line without it. The file is flushed after every line so it stays current.
void CloudSimulator::write(const QString& line, bool stamped) {
    const QString text =
        stamped ? QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + line
                : line;
    const QByteArray bytes = text.toUtf8() + '\n';
    if (options_.echo) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
    if (logFile_.isOpen()) {
        logFile_.write(bytes);
        logFile_.flush();
    }
    emit logLine(line);
}

// A mail without a code carries a link, which is only logged. A mail with a code records it for
// lastMailCode. The signal is emitted in both cases, with an empty code for links.
void CloudSimulator::onMail(const MailMessage& mail) {
    if (mail.code.isEmpty()) {
        write(QStringLiteral("mail to %1 (%2): link sent (not served by the simulator)")
                  .arg(mail.to, mail.purpose));
    } else {
        lastMailCodes_.insert(mail.to.toLower(), mail.code);
        write(QStringLiteral("mail to %1 (%2): code %3").arg(mail.to, mail.purpose, mail.code));
    }
    emit mailSent(mail.to, mail.purpose, mail.code);
}

// Replaces any earlier API and needs rsaKey_ set, as start() does before calling it. The callbacks
// capture this, and api_ is owned here.
void CloudSimulator::makeApi() {
    api_ = std::make_unique<SimApi>(
        &store_, *rsaKey_, [this] { return clock_(); }, [this](const MailMessage& m) { onMail(m); },
        [this](const QString& l) { write(l); });
}

// With no path, or no file at the path, it starts from the seeded demo store and writes it out. A
// file that cannot be read fails start. A file that reads but does not parse is moved aside and
// replaced by the seeded store, which still counts as success.
bool CloudSimulator::loadState(QString* error) {
    const QString path = options_.stateFile;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        store_ = SimStore::seeded();
        saveState();
        return true;
    }
    const QByteArray bytes = readAll(path, error);
    if (!error->isEmpty())
        return false;
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &perr);
    QString why;
    std::optional<SimStore> loaded;
    if (perr.error != QJsonParseError::NoError)
        why = perr.errorString();
    else if (!doc.isObject())
        why = QStringLiteral("not a JSON object");
    else
        loaded = SimStore::fromJson(doc.object(), &why);
    if (loaded) {
        store_ = std::move(*loaded);
        return true;
    }
    // Keep the unreadable file for inspection and start from the demo data.
    QString aside = path + QStringLiteral(".corrupt");
    // Picks the first free name: path.corrupt, then path.corrupt.1, .corrupt.2 and so on, so an
    // earlier bad file is never overwritten.
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".corrupt.%1").arg(n);
    QFile::rename(path, aside);
    write(
        QStringLiteral("state file %1 is unreadable (%2); kept as %3, starting from the demo data")
            .arg(path, why, aside));
    store_ = SimStore::seeded();
    saveState();
    return true;
}

// QSaveFile writes to a temporary file and replaces the state file only on commit, so a failed
// write leaves the previous state in place. Failures are logged, not returned.
void CloudSimulator::saveState() {
    if (options_.stateFile.isEmpty())
        return;
    QSaveFile f(options_.stateFile);
    if (!f.open(QIODevice::WriteOnly)) {
        write(QStringLiteral("cannot write state file %1: %2")
                  .arg(options_.stateFile, f.errorString()));
        return;
    }
    // The file holds password hashes and session hashes: owner only.
    ::fchmod(f.handle(), S_IRUSR | S_IWUSR);
    f.write(QJsonDocument(store_.toJson()).toJson(QJsonDocument::Indented));
    if (!f.commit())
        write(QStringLiteral("cannot write state file %1: %2")
                  .arg(options_.stateFile, f.errorString()));
}

// The RSA key is loaded first because makeApi needs it. The state is loaded only after the key,
// certificate, log and version files have all succeeded, so an earlier failure leaves the state
// file untouched. Each failure returns with result.error set, and a second call while running is
// refused.
StartResult CloudSimulator::start(const SimOptions& options) {
    StartResult result;
    if (server_) {
        result.error = QStringLiteral("already started");
        return result;
    }
    options_ = options;
    QString error;

    const QByteArray rsaPem = readAll(options_.rsaKeyFile, &error);
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    rsaKey_ = RsaPrivateKey::fromPem(rsaPem);
    if (!rsaKey_) {
        result.error = QStringLiteral("%1 is not an RSA private key").arg(options_.rsaKeyFile);
        return result;
    }

    const QByteArray certPem = readAll(options_.certFile, &error);
    // The key file is read only if the certificate read succeeded, so error keeps the first
    // failure.
    const QByteArray keyPem = error.isEmpty() ? readAll(options_.keyFile, &error) : QByteArray();
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    const auto certs = QSslCertificate::fromData(certPem, QSsl::Pem);
    // The TLS key is tried as RSA first, then as EC.
    QSslKey tlsKey(keyPem, QSsl::Rsa, QSsl::Pem);
    if (tlsKey.isNull())
        tlsKey = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (certs.isEmpty() || tlsKey.isNull()) {
        result.error = QStringLiteral("no usable certificate in %1 or key in %2")
                           .arg(options_.certFile, options_.keyFile);
        return result;
    }

    if (!options_.logFile.isEmpty()) {
        logFile_.setFileName(options_.logFile);
        if (!logFile_.open(QIODevice::WriteOnly | QIODevice::Append)) {
            result.error = QStringLiteral("cannot open log file %1: %2")
                               .arg(options_.logFile, logFile_.errorString());
            return result;
        }
        logFile_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // The version file is kept as raw bytes and served unchanged; it only has to parse as a JSON
    // object.
    if (!options_.versionFile.isEmpty()) {
        versionFile_ = readAll(options_.versionFile, &error);
        QJsonParseError parse{};
        if (error.isEmpty() && !QJsonDocument::fromJson(versionFile_, &parse).isObject())
            error = QStringLiteral("%1 is not a JSON object: %2")
                        .arg(options_.versionFile, parse.errorString());
        if (!error.isEmpty()) {
            result.error = error;
            return result;
        }
    }

    if (!loadState(&error)) {
        result.error = error;
        return result;
    }
    makeApi();

    // The keys are compared with whitespace squeezed out; a mismatch only logs a warning and start
    // continues.
    if (squeeze(rsaKey_->publicKeyPem()) !=
        squeeze(QByteArray(BuildConfig::cloudRsaPublicKeyPem.data(),
                           qsizetype(BuildConfig::cloudRsaPublicKeyPem.size()))))
        write(QStringLiteral("warning: the RSA key does not match this build's cloud public key; "
                             "the build's client will be refused"));

    server_ = std::make_unique<SimHttpServer>(
        [this](const QHttpServerRequest& r, std::shared_ptr<PendingReply> p) {
            onRequest(r, std::move(p));
        });
    server_->sslSetup(certs.first(), tlsKey);
    // listen returns the bound port, or 0 on failure. port_ keeps that value for baseUrl and for
    // the IPv6 listener below.
    port_ = server_->listen(QHostAddress::LocalHost, options_.port);
    if (port_ == 0) {
        server_.reset();
        result.error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(options_.port);
        return result;
    }
    for (const quint16 also : options_.alsoPorts) {
        // Any extra port that cannot be bound aborts the start and drops the server.
        if (server_->listen(QHostAddress::LocalHost, also) == 0) {
            server_.reset();
            result.error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(also);
            return result;
        }
    }
    // "localhost" may resolve to ::1 first; serve there too when the host has it.
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHostIPv6, 0)) {
        probe.close();
        server_->listen(QHostAddress::LocalHostIPv6, port_);
        for (const quint16 also : options_.alsoPorts)
            server_->listen(QHostAddress::LocalHostIPv6, also);
    }
    write(QStringLiteral("listening on https://localhost:%1").arg(port_), false);
    result.ok = true;
    result.port = port_;
    return result;
}

// Control requests are answered at once and are never logged or faulted. Other requests get a
// sequence number on arrival. Their reply is built in finish, which runs either immediately or
// after the fault's delay, so the store is read when the reply is built, not on arrival.
void CloudSimulator::onRequest(const QHttpServerRequest& request,
                               std::shared_ptr<PendingReply> pending) {
    const SimRequest req = SimRequest::from(request);
    if (req.path.startsWith(kControlPrefix)) {
        pending->send(handleControl(req));
        return;
    }
    const int seq = recordRequest(req, pending->connection());
    const std::optional<Fault> fault = takeFault(req);
    // The timer starts on arrival, so the logged time includes any fault delay.
    const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Captures copies plus the shared pending reply so it can still run from the timer after
    // onRequest returns. Because the timer uses this as its context, it is not fired once the
    // simulator is destroyed.
    auto finish = [this, req, seq, fault, pending, started] {
        const std::optional<SimReply> file = publishedFile(req);
        // A fault's reply wins over a published version file, which wins over the API; a fault
        // without a reply only delays.
        const SimReply reply = fault && fault->reply ? *fault->reply
                               : file                ? *file
                                                     : api_->handle(req);
        // Changed data is saved before the reply is sent.
        if (api_->takeDirty())
            saveState();
        recordReply(seq, reply);
        // send returns false when the client is no longer there; this is logged as client gone.
        const bool delivered = pending->send(reply);
        write(QStringLiteral("%1 %2 -> %3 code %4 (%5 ms)%6%7")
                  .arg(QString::fromLatin1(req.method), req.path)
                  .arg(reply.status)
                  .arg(reply.code)
                  .arg(started.elapsed())
                  .arg(fault ? QStringLiteral(" [fault %1]").arg(fault->id) : QString(),
                       delivered ? QString() : QStringLiteral(" [client gone]")));
    };
    if (fault && fault->delayMs > 0)
        QTimer::singleShot(fault->delayMs, this, finish);
    else
        finish();
}

// Applies only when a version file was loaded and the path is one of the four channel paths; any
// method other than GET on those paths gets 405.
std::optional<SimReply> CloudSimulator::publishedFile(const SimRequest& req) const {
    if (versionFile_.isEmpty() || !kVersionFilePaths.contains(req.path))
        return std::nullopt;
    if (req.method != "GET")
        return SimReply::httpError(405, -1, QStringLiteral("Method not allowed"));
    return SimReply::raw(200, "application/json", versionFile_);
}

// Searches newest first, so a later rule shadows an earlier one for the same request. "*" matches
// every path and an empty method matches every method. A fault whose remaining count is 0 or less
// is never used up; a counted fault is removed when its last use is taken. The copy returned is
// made before the decrement.
std::optional<CloudSimulator::Fault> CloudSimulator::takeFault(const SimRequest& req) {
    for (qsizetype i = faults_.size() - 1; i >= 0; --i) {
        Fault& f = faults_[i];
        if (f.path != u"*" && f.path != req.path)
            continue;
        if (!f.method.isEmpty() && f.method.compare(req.method, Qt::CaseInsensitive) != 0)
            continue;
        const Fault taken = f;
        if (f.remaining > 0 && --f.remaining == 0)
            faults_.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

// Repeated header names are joined with ", " under one lower-cased name. The body is stored as
// UTF-8 text and, for form bodies, also as parsed pairs. Returns the sequence number that
// recordReply later looks up.
int CloudSimulator::recordRequest(const SimRequest& req, int connection) {
    QJsonArray query;
    for (const auto& [k, v] : req.queryItems)
        query.append(QJsonArray{k, v});
    QJsonObject headers;
    for (const auto& [k, v] : req.headers) {
        const QString name = QString::fromLatin1(k).toLower();
        const QString value = QString::fromLatin1(v);
        headers.insert(name, headers.contains(name)
                                 ? headers.value(name).toString() + QStringLiteral(", ") + value
                                 : value);
    }
    const int seq = nextSeq_++;
    QJsonObject entry{{"seq", seq},
                      {"timeMs", clock_()},
                      {"method", QString::fromLatin1(req.method)},
                      {"path", req.path},
                      {"rawQuery", req.rawQuery},
                      {"query", query},
                      {"headers", headers},
                      {"body", QString::fromUtf8(req.body)},
                      {"connection", connection}};
    if (req.isForm()) {
        QJsonArray form;
        for (const auto& [k, v] : parseForm(req.body))
            form.append(QJsonArray{k, v});
        entry.insert("form", form);
    }
    requestLog_.append(entry);
    while (requestLog_.size() > kRequestLogLimit)
        requestLog_.removeFirst();
    return seq;
}

// Searches from the newest entry, where a recent seq is found first. If the entry has been trimmed
// or the log cleared, nothing is recorded.
void CloudSimulator::recordReply(int seq, const SimReply& reply) {
    for (qsizetype i = requestLog_.size() - 1; i >= 0; --i) {
        QJsonObject e = requestLog_.at(i).toObject();
        if (e.value("seq").toInt() != seq)
            continue;
        e.insert("status", reply.status);
        e.insert("code", reply.code);
        requestLog_.replace(i, e);
        return;
    }
}

// Flattens the API's networks, with each relay nested, for the networks control endpoint.
QJsonArray CloudSimulator::networksJson() const {
    QJsonArray list;
    for (const auto& n : networks())
        list.append(QJsonObject{
            {"networkId", n.networkId},
            {"accountId", n.accountId},
            {"deviceId", n.deviceId},
            {"mac", n.mac},
            {"channelIp", n.channelIp},
            {"clientAddress", n.clientAddress},
            {"clientPublicKey", n.clientPublicKey},
            {"relay", QJsonObject{{"regionCode", n.relay.regionCode},
                                  {"ipv4", n.relay.ipv4},
                                  {"port", n.relay.port},
                                  {"publicKey", n.relay.publicKey},
                                  {"privateKey", n.relay.privateKey}}},
        });
    return list;
}

// Non-loopback callers get 403. A non-empty body must be a JSON object. An unknown name or method
// gives 404. Every control that reaches the end is logged with its status; the early 400 returns
// are not logged.
SimReply CloudSimulator::handleControl(const SimRequest& req) {
    if (!req.remoteAddress.isLoopback())
        return SimReply::control(403, QJsonObject{{"ok", false}, {"error", "loopback only"}});
    const QString what = req.path.mid(kControlPrefix.size());
    QJsonObject body;
    if (!req.body.trimmed().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(req.body);
        if (!doc.isObject())
            return badControl(QStringLiteral("the body must be a JSON object"));
        body = doc.object();
    }
    const QByteArray& m = req.method;
    SimReply reply =
        SimReply::control(404, QJsonObject{{"ok", false}, {"error", "no such control"}});
    if (what == u"requests" && m == "GET") {
        // An optional path query limits the listing to entries whose path matches exactly.
        const QString only = req.query(QStringLiteral("path")).value_or(QString());
        QJsonArray list;
        for (const auto& e : requestLog_)
            if (only.isEmpty() || e.toObject().value("path").toString() == only)
                list.append(e);
        reply = SimReply::control(200, QJsonObject{{"requests", list}});
    } else if (what == u"requests" && m == "DELETE") {
        // nextSeq_ is not reset, so sequence numbers stay unique after clearing.
        requestLog_ = {};
        reply = SimReply::control(200, QJsonObject{{"ok", true}});
    } else if (what == u"faults" && m == "POST") {
        reply = addFault(body);
    } else if (what == u"faults" && m == "DELETE") {
        const QString only = req.query(QStringLiteral("path")).value_or(QString());
        // Without a path query every fault is removed. With one, only faults for exactly that path
        // go, so removing a "*" rule needs path=*.
        const auto removed =
            faults_.removeIf([&](const Fault& f) { return only.isEmpty() || f.path == only; });
        reply = SimReply::control(200, QJsonObject{{"ok", true}, {"removed", int(removed)}});
    } else if (what == u"reject-token" && m == "POST") {
        // code is -1002 when absent or not a number, and 0 is refused.
        const int code = body.value("code").toInt(-1002);
        if (code == 0)
            return badControl(QStringLiteral("\"code\" must not be 0"));
        const int n = api_->rejectSessions(code, body.value("username").toString());
        if (api_->takeDirty())
            saveState();
        reply = SimReply::control(200, QJsonObject{{"ok", true}, {"rejected", n}});
    } else if (what == u"device" && m == "POST") {
        reply = setDevice(body);
    } else if (what == u"password-blanks" && m == "POST") {
        if (!body.value("accept").isBool())
            return badControl(QStringLiteral("\"accept\" must be a boolean"));
        api_->setAcceptEdgeBlanks(body.value("accept").toBool());
        reply = SimReply::control(200, QJsonObject{{"ok", true}});
    } else if (what == u"networks" && m == "GET") {
        reply = SimReply::control(200, QJsonObject{{"networks", networksJson()}});
    } else if (what == u"reset" && m == "POST") {
        store_ = SimStore::seeded();
        saveState();
        makeApi();
        faults_.clear();
        requestLog_ = {};
        lastMailCodes_.clear();
        reply = SimReply::control(200, QJsonObject{{"ok", true}});
    }
    write(QStringLiteral("control %1 %2 -> %3")
              .arg(QString::fromLatin1(m), req.path)
              .arg(reply.status));
    return reply;
}

// Validates a fault rule and appends it. path is required, and method is matched
// case-insensitively. delayMs must be 0 to kMaxDelayMs, a given count at least 1, and a given
// status a known one. The reply comes from the first of preset, body, code or status present. With
// none of these the rule only delays, so it must have a delay.
SimReply CloudSimulator::addFault(const QJsonObject& rule) {
    Fault f;
    f.path = rule.value("path").toString();
    if (f.path.isEmpty())
        return badControl(QStringLiteral("\"path\" is required (\"*\" for every path)"));
    f.method = rule.value("method").toString().toUpper().toLatin1();
    f.delayMs = rule.value("delayMs").toInt(0);
    if (f.delayMs < 0 || f.delayMs > kMaxDelayMs)
        return badControl(QStringLiteral("\"delayMs\" must be 0 to %1").arg(kMaxDelayMs));
    if (rule.contains("count")) {
        f.remaining = rule.value("count").toInt(0);
        if (f.remaining < 1)
            return badControl(QStringLiteral("\"count\" must be at least 1"));
    }
    const bool hasStatus = rule.contains("status");
    // Status defaults to 200 for presets, bodies and code envelopes.
    const int status = rule.value("status").toInt(200);
    if (hasStatus && !knownStatus(status))
        return badControl(QStringLiteral("unknown HTTP status %1").arg(status));
    const QString preset = rule.value("reply").toString();
    const QString msg = rule.value("msg").toString();
    if (!preset.isEmpty()) {
        if (preset == u"html")
            f.reply = SimReply::raw(status, "text/html; charset=utf-8",
                                    "<html><head><title>502 Bad Gateway</title></head>"
                                    "<body><h1>Bad Gateway</h1></body></html>");
        else if (preset == u"empty")
            f.reply = SimReply::raw(status, "application/json", QByteArray());
        else if (preset == u"invalid-json")
            f.reply = SimReply::raw(status, "application/json", "{\"code\":0,\"msg\":");
        else
            return badControl(QStringLiteral("\"reply\" is one of html, empty, invalid-json"));
    } else if (rule.contains("body")) {
        f.reply =
            SimReply::raw(status, rule.value("contentType").toString("application/json").toLatin1(),
                          rule.value("body").toString().toUtf8());
    } else if (rule.contains("code")) {
        const int code = rule.value("code").toInt();
        // An explicit msg, even an empty one, replaces the default message for the code.
        SimReply r = SimReply::envelope(code, rule.contains("msg") ? msg : messageForCode(code),
                                        rule.value("info"));
        r.status = status;
        f.reply = r;
    } else if (hasStatus) {
        // A status alone gives an HTTP error with code -1 and the given msg, or "HTTP error" when
        // msg is empty.
        f.reply =
            SimReply::httpError(status, -1, msg.isEmpty() ? QStringLiteral("HTTP error") : msg);
    } else if (f.delayMs == 0) {
        return badControl(QStringLiteral("a fault needs delayMs, status, code, reply or body"));
    }
    // The id is returned to the caller and printed in each request log line the fault affects.
    f.id = nextFaultId_++;
    faults_.append(f);
    return SimReply::control(200, QJsonObject{{"ok", true}, {"id", f.id}});
}

// Looks the device up by id, then by normalised MAC, then by serial number. An unknown device with
// both a MAC and a serial is created online in bind mode; otherwise the reply is 404. online and
// bindMode are applied when given, the state is saved, and the device is echoed back.
SimReply CloudSimulator::setDevice(const QJsonObject& rule) {
    const QString id = rule.value("id").toString();
    const QString mac = SimStore::normalizeMac(rule.value("mac").toString());
    const QString sn = rule.value("sn").toString();
    Device* d = store_.deviceById(id);
    if (!d && !mac.isEmpty())
        d = store_.deviceByMac(mac);
    if (!d && !sn.isEmpty())
        d = store_.deviceBySn(sn);
    if (!d) {
        if (mac.isEmpty() || sn.isEmpty())
            return SimReply::control(404, QJsonObject{{"ok", false}, {"error", "no such device"}});
        // An unknown MAC with a serial number: a new device, not bound, waiting for a bind.
        Device fresh;
        fresh.mac = mac;
        fresh.sn = sn;
        fresh.online = true;
        fresh.bindMode = true;
        fresh.deviceIp = rule.value("deviceIp").toString();
        d = &store_.addDevice(fresh);
    }
    if (rule.contains("online"))
        d->online = rule.value("online").toBool();
    if (rule.contains("bindMode"))
        d->bindMode = rule.value("bindMode").toBool();
    saveState();
    return SimReply::control(
        200,
        QJsonObject{{"ok", true},
                    {"device", QJsonObject{{"id", d->id},
                                           {"mac", d->mac},
                                           {"sn", d->sn},
                                           {"deviceName", d->deviceName},
                                           {"ownerId", d->ownerId},
                                           {"online", d->online},
                                           {"bindMode", d->bindMode},
                                           {"displayStatus", SimStore::displayStatus(d->online)},
                                           {"channelIp", d->channelIp}}}});
}

} // namespace cloudsim
