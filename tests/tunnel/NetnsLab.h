#pragma once

// End-to-end rig, root only: two network namespaces joined by a veth pair
// (client 192.168.231.2, relay 192.168.231.1), a relay peer running
// wireguard-go in one, and a way to run this test binary again inside a
// namespace (the gRPC service is on loopback, so the tunnel service must share
// the program side's namespace).  Everything made is unique per run and
// removed afterwards.

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace netnslab {

inline const QString kIp = QStringLiteral("/usr/sbin/ip");
inline const QString kWg = QStringLiteral("/usr/bin/wg");
inline const QString kWireGuardGo = QStringLiteral("/usr/bin/wireguard-go");
inline const QString kRelayVethAddress = QStringLiteral("192.168.231.1");

struct ProcessRun {
    int exitCode = -1;
    QByteArray out;
};

// Runs a program to its end (test side: blocking is fine here).
ProcessRun run(const QString& program, const QStringList& args, const QByteArray& input = {},
               int timeoutMs = 10000);

QString makeKey();
QString publicKeyOf(const QString& key);

// Keys the relay's interface with one client peer, gives it an address and
// brings it up.
bool configureRelay(const QString& ns, const QString& ifname, const QString& privateKey,
                    const QString& peerPublic, const QString& peerAllowedIps,
                    const QString& address, QString* error);

// Six hex digits, for names of this run's namespaces and links.
QString uniqueTag();
// Asks a child to end (SIGTERM) and kills it if it does not within 3 s.
void stopProcess(QProcess& process);
// Kills what still runs inside our own namespaces (started by this test),
// deletes them and the control sockets of our WireGuard interfaces.
void removeNamespaces(const QStringList& namespaces, const QStringList& wireGuardInterfaces);

// ip, wg, wireguard-go and the tun device are there.
bool haveTools();
// Why a namespace test cannot run here (not root, tools missing), or empty.
QString cannotRunReason();

// This binary again, inside `ns`, running only `filter`, with the parameters
// as one JSON line on its input and `envName` set.  Output and exit code once
// it ends; a run past the time limit is killed (exit code -1).
ProcessRun runSelfInside(const QString& ns, const QString& filter, const char* envName,
                         const QJsonObject& params, int timeoutMs);

// The parameter line an inner run was given.
QJsonObject readParams();

// An account that exists for one test (useradd), removed again (userdel).
struct TestUser {
    explicit TestUser(QString n) : name(std::move(n)) {}
    ~TestUser();
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;
    bool make();
    // Program and arguments as this account: no groups, no privileges.
    QStringList command(const QString& program, const QStringList& args) const;

    QString name;
    bool made = false;
    uint uid = 0;
    uint gid = 0;
};

class NetnsLab {
public:
    NetnsLab();
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    // Namespaces, veth pair, the relay's wireguard-go (not yet keyed).
    bool setUp();
    // Fresh keys for both ends; the relay answers 10.231.0.1 for the client 10.231.0.2.
    bool keyRelay();
    void tearDown();

    QString clientNs, relayNs, clientVeth, relayVeth, clientIf, relayIf;
    QString relayKey, relayPublic, clientKey, clientPublic;
    QString error;

private:
    bool startRelay();
    bool step(const QString& program, const QStringList& args);
    bool fail(const QString& why);

    QProcess relay_;
    bool created_ = false;
};

} // namespace netnslab
