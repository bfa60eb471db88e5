/*
 * Helpers for tests that need two network namespaces joined by a veth pair, with a wireguard-go
 * relay in one of them. run wraps a child process with a timeout and merged output. NetnsLab
 * builds on it through step and fail, which leave the first failing command's message in error.
 * setUp creates the namespaces, addresses and relay process; keyRelay then makes the keys and
 * configures the relay interface. tearDown, or the destructor, removes what was made.
 * runSelfInside runs this test binary again inside a namespace, passing parameters as one JSON
 * line on stdin for readParams.
 */
#include "tests/tunnel/NetnsLab.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <csignal>
#include <iostream>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace netnslab {

// A start failure returns ProcessRun{}. A timeout kills the child and returns -1 with the output
// read so far, and an abnormal exit also gives -1.
ProcessRun run(const QString& program, const QStringList& args, const QByteArray& input,
               int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return {};
    if (!input.isEmpty())
        p.write(input);
    // Stdin is closed even when nothing was written, so tools that read it, such as wg pubkey, see
    // end of input instead of waiting.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return {-1, p.readAll()};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

QString makeKey() {
    // Gives an empty string when wg fails; keyRelay catches that through its length check.
    return QString::fromLatin1(run(kWg, {"genkey"}).out.trimmed());
}

QString publicKeyOf(const QString& key) {
    return QString::fromLatin1(run(kWg, {"pubkey"}, key.toLatin1() + '\n').out.trimmed());
}

bool configureRelay(const QString& ns, const QString& ifname, const QString& privateKey,
                    const QString& peerPublic, const QString& peerAllowedIps,
                    const QString& address, QString* error) {
    // wg runs inside the namespace through ip netns exec and reads the private key from /dev/stdin
    // rather than from its arguments.
    const ProcessRun set =
        run(kIp,
            {"netns", "exec", ns, kWg, "set", ifname, "listen-port", "51820", "private-key",
             "/dev/stdin", "peer", peerPublic, "allowed-ips", peerAllowedIps},
            privateKey.toLatin1() + '\n');
    if (set.exitCode != 0) {
        *error = "relay wg set failed: " + QString::fromLocal8Bit(set.out);
        return false;
    }
    // Address first, then link up. The first failure stops the loop and names the failing command.
    for (const QStringList& args : {QStringList{"-n", ns, "address", "add", address, "dev", ifname},
                                    QStringList{"-n", ns, "link", "set", ifname, "up"}}) {
        const ProcessRun r = run(kIp, args);
        if (r.exitCode != 0) {
            *error = args.join(' ') + ": " + QString::fromLocal8Bit(r.out);
            return false;
        }
    }
    return true;
}

bool haveTools() {
    // All three tools must be executable and the TUN device must exist.
    for (const QString& tool : {kIp, kWg, kWireGuardGo})
        if (!QFileInfo(tool).isExecutable())
            return false;
    return QFileInfo::exists("/dev/net/tun");
}

QString cannotRunReason() {
    // Root is checked first, so the reason names the first missing requirement. An empty string
    // means the tests can run.
    if (::geteuid() != 0)
        return QStringLiteral("needs root for network namespaces");
    if (!haveTools())
        return QStringLiteral("needs ip, wg, wireguard-go and /dev/net/tun");
    return {};
}

ProcessRun runSelfInside(const QString& ns, const QString& filter, const char* envName,
                         const QJsonObject& params, int timeoutMs) {
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Setting the named variable to 1 is the only change to the child's environment. The extra
    // gtest flag lets the filter select tests that are disabled in a normal run.
    env.insert(QString::fromLatin1(envName), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(kIp, {"netns", "exec", ns, QCoreApplication::applicationFilePath(),
                      "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"});
    if (!inner.waitForStarted(5000))
        return {-1, "inner run did not start"};
    // One compact JSON line, so readParams takes it with a single getline.
    inner.write(QJsonDocument(params).toJson(QJsonDocument::Compact) + '\n');
    if (!inner.waitForFinished(timeoutMs)) {
        inner.kill();
        inner.waitForFinished(3000);
        return {-1, "inner run timed out:\n" + inner.readAll()};
    }
    return {inner.exitStatus() == QProcess::NormalExit ? inner.exitCode() : -1, inner.readAll()};
}

QJsonObject readParams() {
    std::string line;
    std::getline(std::cin, line);
    // Invalid or missing input yields an empty object.
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

QString uniqueTag() {
    // Six lowercase hex digits, zero-padded: bounded(0x1000000u) gives 0 to 0xffffff, and 0xab
    // becomes 0000ab.
    return QString::number(QRandomGenerator::global()->bounded(0x1000000u), 16)
        .rightJustified(6, u'0');
}

void stopProcess(QProcess& process) {
    // Terminate first, then kill after 3 s if the process ignores the signal.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

void removeNamespaces(const QStringList& namespaces, const QStringList& wireGuardInterfaces) {
    for (const QString& ns : namespaces) {
        // Every process still in the namespace is killed before deletion. Lines that do not parse,
        // and pids 0 and 1, are skipped.
        for (const QByteArray& pid : run(kIp, {"netns", "pids", ns}).out.split('\n')) {
            bool ok = false;
            const int value = pid.trimmed().toInt(&ok);
            if (ok && value > 1)
                ::kill(value, SIGKILL);
        }
        run(kIp, {"netns", "del", ns});
    }
    for (const QString& name : wireGuardInterfaces)
        QFile::remove("/var/run/wireguard/" + name + ".sock");
}

TestUser::~TestUser() {
    // Deletes the account only if useradd succeeded.
    if (made)
        run(QStringLiteral("/usr/sbin/userdel"), {name});
}

bool TestUser::make() {
    // A system account with its own group, no home directory and no login shell. uid and gid are
    // filled in only when getpwnam finds it.
    made = run(QStringLiteral("/usr/sbin/useradd"), {"--system", "--no-create-home", "--user-group",
                                                     "--shell", "/usr/sbin/nologin", name})
               .exitCode == 0;
    const passwd* entry = made ? ::getpwnam(name.toLocal8Bit().constData()) : nullptr;
    if (entry) {
        uid = entry->pw_uid;
        gid = entry->pw_gid;
    }
    return entry != nullptr;
}

QStringList TestUser::command(const QString& program, const QStringList& args) const {
    // setpriv sets the real and effective ids, drops supplementary groups and forbids gaining
    // privileges before it runs the program.
    return QStringList{QStringLiteral("/usr/bin/setpriv"),    QStringLiteral("--reuid=%1").arg(uid),
                       QStringLiteral("--regid=%1").arg(gid), QStringLiteral("--clear-groups"),
                       QStringLiteral("--no-new-privs"),      program} +
           args;
}

NetnsLab::NetnsLab() {
    const QString tag = uniqueTag();
    clientNs = "tsr-c-" + tag;
    relayNs = "tsr-r-" + tag;
    clientVeth = "tvc" + tag;
    relayVeth = "tvr" + tag;
    // Prefixes plus the six-character tag keep each name within Linux's 15-character limit for
    // interface names.
    clientIf = "tessaroC" + tag;
    relayIf = "twr" + tag;
}

NetnsLab::~NetnsLab() {
    tearDown();
}

bool NetnsLab::setUp() {
    // Set before the first step, so tearDown also cleans up after a setUp that failed partway.
    created_ = true;
    // Chained with &&, so the first failing step stops the rest, and its message stays in error.
    return step(kIp, {"netns", "add", clientNs}) && step(kIp, {"netns", "add", relayNs}) &&
           step(kIp, {"link", "add", clientVeth, "netns", clientNs, "type", "veth", "peer", "name",
                      relayVeth, "netns", relayNs}) &&
           step(kIp, {"-n", clientNs, "link", "set", "lo", "up"}) &&
           step(kIp, {"-n", relayNs, "link", "set", "lo", "up"}) &&
           step(kIp, {"-n", clientNs, "address", "add", "192.168.231.2/24", "dev", clientVeth}) &&
           step(kIp,
                {"-n", relayNs, "address", "add", kRelayVethAddress + "/24", "dev", relayVeth}) &&
           step(kIp, {"-n", clientNs, "link", "set", clientVeth, "up"}) &&
           step(kIp, {"-n", relayNs, "link", "set", relayVeth, "up"}) && startRelay();
}

bool NetnsLab::startRelay() {
    relay_.setProcessChannelMode(QProcess::MergedChannels);
    relay_.start(kIp, {"netns", "exec", relayNs, kWireGuardGo, "-f", relayIf});
    if (!relay_.waitForStarted(5000))
        return fail("relay wireguard-go did not start");
    const QString socket = "/var/run/wireguard/" + relayIf + ".sock";
    // The socket file shows that the interface exists. Without this wait, a later wg set could
    // find no device.
    if (!testsupport::waitUntil([&] { return QFileInfo::exists(socket); }, 5000))
        return fail("relay wireguard-go made no interface");
    return true;
}

bool NetnsLab::keyRelay() {
    relayKey = makeKey();
    relayPublic = publicKeyOf(relayKey);
    clientKey = makeKey();
    clientPublic = publicKeyOf(clientKey);
    // A WireGuard key in base64 is 44 characters, so empty or error output fails here.
    if (relayPublic.size() != 44 || clientPublic.size() != 44)
        return fail("wg genkey/pubkey failed");
    return configureRelay(relayNs, relayIf, relayKey, clientPublic, "10.231.0.2/32",
                          "10.231.0.1/24", &error);
}

void NetnsLab::tearDown() {
    if (!created_)
        return;
    // Cleared first, so a second call, such as the destructor after an explicit tearDown, does
    // nothing.
    created_ = false;
    stopProcess(relay_);
    removeNamespaces({clientNs, relayNs}, {clientIf, relayIf});
}

bool NetnsLab::step(const QString& program, const QStringList& args) {
    const ProcessRun r = run(program, args);
    if (r.exitCode == 0)
        return true;
    return fail(args.join(' ') + ": " + QString::fromLocal8Bit(r.out));
}

bool NetnsLab::fail(const QString& why) {
    error = why;
    return false;
}

} // namespace netnslab
