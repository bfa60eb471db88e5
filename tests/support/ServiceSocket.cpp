#include "tests/support/ServiceSocket.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

namespace {
const QString kActivator = QStringLiteral("/usr/bin/systemd-socket-activate");

// What the started programs keep of this process's environment (the
// activator passes nothing else on): where sanitizer reports go.
const char* const kPassedOn[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"};

// The children of `pid`, every thread's.
QList<qint64> childrenOf(qint64 pid) {
    QList<qint64> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray list = readFile(tasks + QLatin1Char('/') + task + "/children");
        for (const QByteArray& child : list.simplified().split(' ')) {
            bool ok = false;
            const qint64 value = child.toLongLong(&ok);
            if (ok)
                out << value;
        }
    }
    return out;
}
// The socket at `path` listens in the network namespace of `pid`: its file
// comes with bind(), a moment before listen().
bool listening(qint64 pid, const QString& path) {
    const QByteArray table = readFile(QStringLiteral("/proc/%1/net/unix").arg(pid));
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields.at(3) == "00010000" &&
            fields.at(7) == QFile::encodeName(path))
            return true;
    }
    return false;
}
// Whether a process of the group `group` still runs.  One that ended counts
// as ended before it is reaped: a sanitized test process reaps its orphans
// only at its end.
bool groupRuns(qint64 group) {
    if (::kill(pid_t(-group), 0) != 0)
        return false;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        // "pid (command) state ppid pgrp ...": the command may hold blanks.
        const QByteArray stat = readFile(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        const qsizetype close = stat.lastIndexOf(')');
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (close >= 0 && fields.size() > 2 && fields.at(2).toLongLong() == group &&
            fields.at(0) != "Z")
            return true;
    }
    return false;
}
} // namespace

ServiceSocket::ServiceSocket() = default;

ServiceSocket::~ServiceSocket() {
    const qint64 group = activator_.processId();
    if (activator_.state() != QProcess::NotRunning) {
        activator_.terminate();
        if (!activator_.waitForFinished(5000)) {
            activator_.kill();
            activator_.waitForFinished(2000);
        }
    }
    // As systemd stops a unit: once each instance's stop-post step has run,
    // not cut short by the end of the test.
    if (group > 0 && !waitUntil([&] { return !groupRuns(group); }, 10000))
        std::fprintf(stderr, "service socket: the service's steps outlive it\n");
    if (!path_.isEmpty())
        QFile::remove(path_);
}

bool ServiceSocket::start(const QStringList& command, const QStringList& prefix, QString path,
                          bool keepErrors) {
    if (!QFileInfo(kActivator).isExecutable()) {
        error_ = QStringLiteral("needs systemd-socket-activate (Debian's systemd package)");
        return false;
    }
    if (path.isEmpty())
        path = scratchRoot() + QStringLiteral("/tunnel-service.sock");
    path_ = path;
    QFile::remove(path_);

    QStringList arguments = prefix;
    arguments << kActivator << QStringLiteral("--inetd") << QStringLiteral("--accept")
              << QStringLiteral("--listen=") + path_;
    const QProcessEnvironment mine = QProcessEnvironment::systemEnvironment();
    for (const char* name : kPassedOn) {
        if (mine.contains(QLatin1String(name)))
            arguments << QStringLiteral("--setenv=") + QLatin1String(name);
    }
    arguments << command;

    QProcessEnvironment env = mine;
    // Only its warnings, not a line per connection; where they are kept, also
    // how each service ended.
    env.insert(QStringLiteral("SYSTEMD_LOG_LEVEL"),
               keepErrors ? QStringLiteral("info") : QStringLiteral("warning"));
    activator_.setProcessEnvironment(env);
    // It holds our output: it ends with this process, even one that crashes,
    // so a crash is one failed test and never a run waiting on the pipe.
    // A group of its own holds every instance and its stop-post step.
    activator_.setChildProcessModifier([parent = ::getpid()] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    activator_.setStandardInputFile(QProcess::nullDevice());
    activator_.setStandardOutputFile(QProcess::nullDevice());
    if (!keepErrors)
        activator_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    activator_.start(arguments.takeFirst(), arguments);
    if (!activator_.waitForStarted(5000)) {
        error_ = QStringLiteral("the activator did not start: ") + activator_.errorString();
        return false;
    }
    const qint64 pid = activator_.processId();
    if (!waitUntil(
            [&] { return listening(pid, path_) || activator_.state() == QProcess::NotRunning; },
            10000) ||
        activator_.state() == QProcess::NotRunning) {
        error_ = QStringLiteral("no socket at ") + path_ + QStringLiteral(": ") +
                 QString::fromLocal8Bit(errors());
        return false;
    }
    return true;
}

QByteArray ServiceSocket::errors() {
    errors_ += activator_.readAllStandardError();
    return errors_;
}

QList<qint64> ServiceSocket::services() const {
    QList<qint64> out;
    // Through a prefix the activator is a grandchild or further down.
    QList<qint64> level{activator_.processId()};
    while (!level.isEmpty()) {
        QList<qint64> next;
        for (qint64 pid : level) {
            const QByteArray exe =
                QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).toLocal8Bit();
            if (exe.endsWith("systemd-socket-activate")) {
                out += childrenOf(pid);
                continue;
            }
            next += childrenOf(pid);
        }
        level = next;
    }
    return out;
}

std::optional<int> ServiceSocket::exitCodeOf(qint64 service) {
    const QRegularExpression line(QStringLiteral("^Child %1 died with code (-?\\d+)$").arg(service),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromLocal8Bit(errors()));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

bool ServiceConnection::connectTo(const QString& path) {
    socket_.connectToServer(path);
    return socket_.waitForConnected(5000);
}

bool ServiceConnection::connectAs(const QString& path, uint uid, uint gid) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || name.size() >= qsizetype(sizeof address.sun_path)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // Raw calls: the C library's wrappers would change every thread's ids.
    bool connected = false;
    if (::syscall(SYS_setresgid, -1, gid, -1) == 0) {
        if (::syscall(SYS_setresuid, -1, uid, -1) == 0) {
            connected =
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            ::syscall(SYS_setresuid, -1, ::getuid(), -1);
        }
        ::syscall(SYS_setresgid, -1, ::getgid(), -1);
    }
    if (!connected || !socket_.setSocketDescriptor(fd)) {
        ::close(fd);
        return false;
    }
    return true;
}

void ServiceConnection::send(const QJsonObject& object) {
    socket_.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    socket_.flush();
}

void ServiceConnection::sendBytes(const QByteArray& bytes) {
    socket_.write(bytes);
    socket_.flush();
}

void ServiceConnection::closeInput() {
    socket_.flush();
    ::shutdown(int(socket_.socketDescriptor()), SHUT_WR);
}

QByteArray ServiceConnection::received() {
    in_ += socket_.readAll();
    return in_;
}

bool ServiceConnection::waitFor(const QByteArray& part, int timeoutMs) {
    return waitUntil([&] { return received().contains(part); }, timeoutMs);
}

bool ServiceConnection::waitForClosed(int timeoutMs) {
    return waitUntil(
        [&] {
            received();
            return socket_.state() == QLocalSocket::UnconnectedState;
        },
        timeoutMs);
}

QStringList tunnelServiceCommand(const QStringList& options, UnitSteps steps) {
    const QString service = binPath(QStringLiteral("tessaro-tunnel-service"));
    // Its per-user slots in this test's own folder: tests running at once
    // as the same user must not count against each other.
    QString runFolder =
        QStringLiteral("--run-folder=") + scratchRoot() + QStringLiteral("/tunnel-run");
    for (const QString& option : options) {
        if (option.startsWith(QLatin1String("--run-folder=")))
            runFolder = option;
    }
    // As the unit runs it: root with CAP_NET_ADMIN alone (not root: it cannot
    // manage interfaces then, only refusals are tried).
    QStringList asUnit;
    if (::geteuid() == 0)
        asUnit = {QStringLiteral("/usr/bin/setpriv"), QStringLiteral("--no-new-privs"),
                  QStringLiteral("--bounding-set=-all,+net_admin"),
                  QStringLiteral("--inh-caps=-all")};
    const QStringList start = asUnit + QStringList{service, runFolder} + options;
    if (steps == UnitSteps::StartOnly)
        return start;
    const QStringList stopPost =
        asUnit + QStringList{service, runFolder, QStringLiteral("--ended")};
    return QStringList{binPath(QStringLiteral("tessaro-test-unit-runner")),
                       QString::number(stopPost.size())} +
           stopPost + start;
}

} // namespace testsupport
