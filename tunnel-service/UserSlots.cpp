/*
 * Keeps per-user limits with lock files in one folder the service owns: a slot is a file
 * "<uid>.<kind>.<n>" held by an exclusive flock on an open descriptor, so a process that ends,
 * however it ends, frees its slots. A tunnel slot's file also holds the record its tunnel wrote; a
 * slot that has a record but can be locked belongs to a tunnel that ended without clearing it.
 * deadRecords finds such records, and each is then released, kept or passed. Records kept out of
 * their slot live in "left." files named by their content's hash, and routes.lock serialises
 * planning across processes.
 */
#include "tunnel-service/UserSlots.h"

#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A slot file's record: small, written whole.
QByteArray readRecord(int fd) {
    // Read with pread from offset 0, at most 4096 bytes; an empty file or a failed read gives an
    // empty array, which callers treat as no record.
    char buffer[4096];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    return n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
}

bool writeWhole(int fd, const QByteArray& record) {
    qsizetype written = 0;
    // Loops over partial writes at explicit offsets; a zero or failed write returns false. It
    // never truncates, so callers truncate first.
    while (written < record.size()) {
        const ssize_t n = ::pwrite(fd, record.constData() + written,
                                   size_t(record.size() - written), off_t(written));
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// What a removal left is kept under a name of its own content: keeping the
// same record twice is keeping it once.
const char kLeftPrefix[] = "left.";
QByteArray leftName(const QByteArray& record) {
    // "left." followed by the 64 hex digits of the SHA-256.
    return kLeftPrefix + QCryptographicHash::hash(record, QCryptographicHash::Sha256).toHex();
}
} // namespace

UserSlots::UserSlots(QString folder, uid_t uid, Limits limits)
    : folder_(std::move(folder)), uid_(uid), limits_(limits) {}

UserSlots::~UserSlots() {
    // Closing each descriptor drops its flock, which is what frees the slot for others.
    unlockPlanning();
    releaseTunnel();
    if (connectionFd_ >= 0)
        ::close(connectionFd_);
}

QString UserSlots::takeConnection() {
    // Taking again while held succeeds without a second slot.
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
    if (!why.isEmpty())
        return why + QStringLiteral(" (at most %1 tunnels per user)").arg(limits_.tunnels);
    // A record already in the slot file was left by an earlier tunnel of this slot and stays in
    // inherited_ until cleared.
    inherited_ = readRecord(tunnelFd_);
    return {};
}

// Fails without a held slot and while an inherited record is still there, so that record is never
// written over.
bool UserSlots::writeRecord(const QByteArray& record) {
    if (tunnelFd_ < 0)
        return false;
    // The record this slot held before was removed or moved out first.
    if (!inherited_.isEmpty() || ::ftruncate(tunnelFd_, 0) != 0)
        return false;
    return writeWhole(tunnelFd_, record);
}

void UserSlots::clearRecord() {
    // inherited_ is forgotten only once the file is really empty.
    if (tunnelFd_ >= 0 && ::ftruncate(tunnelFd_, 0) == 0)
        inherited_.clear();
}

QList<UserSlots::FolderFile> UserSlots::recordFiles(bool (*wanted)(const QByteArray& name)) {
    QList<FolderFile> out;
    QString why;
    const int folder = openFolder(&why);
    if (folder < 0)
        return out;
    // fdopendir takes over the descriptor it gets and closedir closes it, so it gets a duplicate
    // while folder stays open for openat; if dup fails, listing is null and the list comes back
    // empty.
    DIR* listing = ::fdopendir(::dup(folder));
    while (listing) {
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (!wanted(name))
            continue;
        // O_NOFOLLOW keeps a symbolic link in the folder from being followed; non-regular and
        // empty files are skipped.
        const int fd = ::openat(folder, entry->d_name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        struct stat info {};
        if (fd < 0)
            continue;
        const QByteArray record =
            ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? readRecord(fd) : QByteArray();
        if (record.isEmpty()) {
            ::close(fd);
            continue;
        }
        // Each entry keeps its descriptor open; callers must close it.
        out.append({name, record, fd, info.st_dev, info.st_ino});
    }
    if (listing)
        ::closedir(listing);
    ::close(folder);
    return out;
}

QList<UserSlots::SlotRecord> UserSlots::otherRecords() {
    QList<SlotRecord> out;
    struct stat mine {};
    // The caller's own slot is recognised by device and inode and left out: its record is
    // inherited_, and a flock on it through this second descriptor would fail, making it look held
    // by another tunnel.
    const bool holding = tunnelFd_ >= 0 && ::fstat(tunnelFd_, &mine) == 0;
    for (const FolderFile& file :
         recordFiles([](const QByteArray& name) { return name.contains(".tunnel."); })) {
        if (holding && file.inode == mine.st_ino && file.device == mine.st_dev)
            ::close(file.fd);
        else
            out.append({file.record, file.fd});
    }
    return out;
}

QList<std::pair<QByteArray, QByteArray>> UserSlots::leftRecords() {
    // Descriptors are closed at once; only names and contents are returned.
    QList<std::pair<QByteArray, QByteArray>> out;
    for (const FolderFile& file :
         recordFiles([](const QByteArray& name) { return name.startsWith(kLeftPrefix); })) {
        ::close(file.fd);
        out.append({file.name, file.record});
    }
    return out;
}

// Every known record, live or dead: this slot's inherited one, the other tunnel slots' and the
// left files'.
QList<QByteArray> UserSlots::allRecords() {
    QList<QByteArray> out;
    if (!inherited_.isEmpty())
        out.append(inherited_);
    for (const SlotRecord& slot : otherRecords()) {
        out.append(slot.record);
        ::close(slot.fd);
    }
    for (const auto& [name, record] : leftRecords())
        out.append(record);
    return out;
}

QList<QByteArray> UserSlots::liveRecords() {
    QList<QByteArray> out;
    // A test lock that succeeds means no tunnel holds that slot; closing the descriptor drops the
    // lock again.
    for (const SlotRecord& slot : otherRecords()) {
        // A held slot: its tunnel lives.
        if (::flock(slot.fd, LOCK_EX | LOCK_NB) != 0)
            out.append(slot.record);
        ::close(slot.fd);
    }
    return out;
}

QList<UserSlots::DeadRecord> UserSlots::deadRecords() {
    QList<DeadRecord> out;
    // The inherited record needs no lock, as this process holds its slot; fd -1 marks it.
    if (!inherited_.isEmpty())
        out.append({inherited_, -1, {}});
    for (const SlotRecord& slot : otherRecords()) {
        // A lockable slot with a record belongs to a tunnel that ended without clearing it. Its
        // descriptor stays open, holding the lock, so nobody takes the slot until release, keep or
        // pass closes it.
        if (::flock(slot.fd, LOCK_EX | LOCK_NB) == 0) {
            // Read again under the lock: its tunnel may have ended cleanly
            // since.
            const QByteArray record = readRecord(slot.fd);
            if (!record.isEmpty()) {
                out.append({record, slot.fd, {}});
                continue;
            }
        }
        ::close(slot.fd);
    }
    // Left files need no lock; they are known by their name.
    for (const auto& [name, record] : leftRecords())
        out.append({record, -1, name});
    return out;
}

// A left file is unlinked, the inherited record cleared in this process's slot, and another slot
// truncated and let go.
void UserSlots::release(const DeadRecord& dead) {
    if (!dead.left.isEmpty()) {
        QString why;
        if (const int folder = openFolder(&why); folder >= 0) {
            ::unlinkat(folder, dead.left.constData(), 0);
            ::close(folder);
        }
        return;
    }
    if (dead.fd < 0) {
        clearRecord();
        return;
    }
    // Not cleared, the record stays for the next start to try again; the
    // slot is let go either way.
    [[maybe_unused]] const int cleared = ::ftruncate(dead.fd, 0);
    ::close(dead.fd);
}

// Moves a record out of its slot before the slot is cleared.
void UserSlots::keep(const DeadRecord& dead) {
    if (!dead.left.isEmpty())
        return; // in its file already
    // Out of its slot, so that a slot taken again never writes over it.
    QString why;
    const int folder = openFolder(&why);
    const QByteArray name = leftName(dead.record);
    // O_CREAT without O_EXCL: equal records share one file, which is simply written again.
    const int fd = folder < 0
                       ? -1
                       : ::openat(folder, name.constData(),
                                  O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    // fsync comes before release, so the copy is on disk before the slot's record is cleared.
    const bool moved =
        fd >= 0 && ::ftruncate(fd, 0) == 0 && writeWhole(fd, dead.record) && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (folder >= 0)
        ::close(folder);
    if (moved)
        release(dead);
    else
        pass(dead); // it stays in its slot, for the next removal
}

// The record stays where it is; only another slot's descriptor, and with it its lock, is let go.
void UserSlots::pass(const DeadRecord& dead) {
    if (dead.fd >= 0)
        ::close(dead.fd);
}

// Already held returns true. A busy lock returns false with an empty reason, telling "held
// elsewhere" apart from a failure that carries one.
bool UserSlots::tryLockPlanning(QString* why) {
    if (planFd_ >= 0)
        return true;
    const int folder = openFolder(why);
    if (folder < 0)
        return false;
    const int fd =
        ::openat(folder, "routes.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    ::close(folder);
    if (fd < 0) {
        *why = QStringLiteral("cannot open the routes lock: ") +
               QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        why->clear();
        return false;
    }
    planFd_ = fd;
    return true;
}

void UserSlots::unlockPlanning() {
    if (planFd_ >= 0)
        ::close(planFd_);
    // Closing drops the flock; -1 makes a repeated call harmless.
    planFd_ = -1;
}

// The record is not cleared here, so one still in the file is found as dead by the next
// deadRecords once the lock is gone.
void UserSlots::releaseTunnel() {
    if (tunnelFd_ >= 0)
        ::close(tunnelFd_);
    tunnelFd_ = -1;
}

uid_t UserSlots::peerOf(int fd) {
    // SO_PEERCRED gives the uid of the process at the other end of a Unix socket; a failed call or
    // a short answer falls back to the service's own real uid.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer)
        return peer.uid;
    return ::getuid();
}

int UserSlots::openFolder(QString* why) {
    const QByteArray path = QFile::encodeName(folder_);
    // The folder is made with mode 0700 when absent; an existing one is accepted only after the
    // checks below.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("cannot make ") + folder_ + QStringLiteral(": ") +
               QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // O_NOFOLLOW refuses a folder path that is a symbolic link.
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

// Tries slots 0 to limit-1 in order: uid 1000 with a limit of 2 tries "1000.tunnel.0", then
// "1000.tunnel.1", and the first one not locked elsewhere is held by keeping its descriptor open.
// A limit of 0 refuses at once.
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
        // An open failure ends the search with its errno text instead of the limit message.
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
