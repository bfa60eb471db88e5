#include "tunnel-service/UserSlots.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

UserSlots::UserSlots(QString folder, uid_t uid, Limits limits)
    : folder_(std::move(folder)), uid_(uid), limits_(limits) {}

UserSlots::~UserSlots() {
    releaseTunnel();
    if (connectionFd_ >= 0)
        ::close(connectionFd_);
}

QString UserSlots::takeConnection() {
    if (connectionFd_ >= 0)
        return {};
    const QString why = take("connection", limits_.connections, &connectionFd_);
    return why.isEmpty()
               ? why
               : why +
                     QStringLiteral(" (at most %1 connections per user)").arg(limits_.connections);
}

QString UserSlots::takeTunnel() {
    if (tunnelFd_ >= 0)
        return {};
    const QString why = take("tunnel", limits_.tunnels, &tunnelFd_);
    return why.isEmpty()
               ? why
               : why + QStringLiteral(" (at most %1 tunnels per user)").arg(limits_.tunnels);
}

void UserSlots::releaseTunnel() {
    if (tunnelFd_ >= 0)
        ::close(tunnelFd_);
    tunnelFd_ = -1;
}

uid_t UserSlots::peerOf(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer)
        return peer.uid;
    return ::getuid();
}

int UserSlots::openFolder(QString* why) {
    const QByteArray path = QFile::encodeName(folder_);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("cannot make ") + folder_ + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        *why = QStringLiteral("cannot open ") + folder_ + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // Another account that could write here could take or free slots.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = folder_ + QStringLiteral(" is not this service's own folder");
        ::close(fd);
        return -1;
    }
    return fd;
}

QString UserSlots::take(const char* kind, int limit, int* held) {
    QString why;
    const int folder = openFolder(&why);
    if (folder < 0)
        return QStringLiteral("the per-user limits cannot be kept: ") + why;
    QString refusal =
        QStringLiteral("too many ") + QLatin1String(kind) + QStringLiteral("s for this user");
    for (int slot = 0; slot < limit; ++slot) {
        const QByteArray name =
            QByteArray::number(uid_) + '.' + kind + '.' + QByteArray::number(slot);
        const int fd = ::openat(folder, name.constData(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) {
            refusal = QStringLiteral("the per-user limits cannot be kept: ") +
                      QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            *held = fd;
            ::close(folder);
            return {};
        }
        ::close(fd);
    }
    ::close(folder);
    return refusal;
}
