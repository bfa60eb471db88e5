#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace testsupport {

// A program behind a socket the way systemd runs the tunnel service
// (Accept=yes): systemd-socket-activate listens, and for each connection
// starts the program with the connection as its stdin and stdout.  Its stderr
// (and the activator's warnings) go to this process's stderr, or are kept
// for errors() when asked.
class ServiceSocket {
public:
    ServiceSocket();
    // Ends the activator; services still running end with their connections.
    ~ServiceSocket();
    ServiceSocket(const ServiceSocket&) = delete;
    ServiceSocket& operator=(const ServiceSocket&) = delete;

    // Listens on `path` (by default one in the scratch folder) for `command`
    // (program and arguments).  `prefix` runs the activator through another
    // program (e.g. "ip netns exec NS").  False, with error(), when the socket
    // did not come.
    bool start(const QStringList& command, const QStringList& prefix = {}, QString path = {},
               bool keepErrors = false);
    QString path() const { return path_; }
    QString error() const { return error_; }
    // What the activator and its services wrote to stderr (keepErrors).
    QByteArray errors();
    // The services it started that still run.
    QList<qint64> services() const;
    // How a service it started ended, once it has (keepErrors: the
    // activator's own line about it).
    std::optional<int> exitCodeOf(qint64 service);

private:
    QProcess activator_;
    QString path_;
    QString error_;
    QByteArray errors_;
};

// A connection to such a socket, made the way the program's link makes it:
// JSON lines both ways, the input closed by half a close.
class ServiceConnection {
public:
    bool connectTo(const QString& path);
    // The same as another user (the test is root): the service reads who
    // connected from the socket.  Only the connecting thread changes its
    // effective ids, and only for the connect().
    bool connectAs(const QString& path, uint uid, uint gid);
    QString errorString() const { return socket_.errorString(); }
    void send(const QJsonObject& object);
    // Bytes as they are, whatever they hold.
    void sendBytes(const QByteArray& bytes);
    void closeInput();
    // Everything the service wrote so far.
    QByteArray received();
    bool waitFor(const QByteArray& part, int timeoutMs);
    // The service closed its end.
    bool waitForClosed(int timeoutMs);

private:
    QLocalSocket socket_;
    QByteArray in_;
};

// The built tunnel service as its unit runs it: as root with only
// CAP_NET_ADMIN left and no way to gain more (not root: as it is), its
// per-user slots in the test's scratch folder, with `options` of its own;
// and after each instance's end its unit's stop-post step, as systemd runs
// it, unless `StartOnly`.
enum class UnitSteps { StartAndStopPost, StartOnly };
QStringList tunnelServiceCommand(const QStringList& options = {},
                                 UnitSteps steps = UnitSteps::StartAndStopPost);

} // namespace testsupport
