#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <sys/types.h>

// Limits per user across the service's processes, one per connection, however
// they are started (systemd's Accept=yes, systemd-socket-activate): each
// connection and each started tunnel holds a slot, a lock on one of a fixed
// number of files per user in a run folder only root reaches.  The kernel ends
// a lock with the process that held it, however it ends, so nothing is left
// to clean up.
class UserSlots {
public:
    struct Limits {
        int connections = 4;
        int tunnels = 2;
    };

    UserSlots(QString folder, uid_t uid, Limits limits);
    ~UserSlots();
    UserSlots(const UserSlots&) = delete;
    UserSlots& operator=(const UserSlots&) = delete;

    // Empty when taken, else the refusal, for the user to read.
    QString takeConnection();
    QString takeTunnel();
    void releaseTunnel();

    uid_t uid() const { return uid_; }

    // What the held tunnel made, kept in its slot file: a later start removes
    // what a killed tunnel left by it.  False when nothing could be kept.
    bool writeRecord(const QByteArray& record);
    void clearRecord();

    // The records of tunnels that still run (their slots are held).
    QList<QByteArray> liveRecords();
    // Every record there is: live tunnels', dead ones' not yet removed (also
    // the one in the slot this connection took) and what removals left.
    // What they name is not to be handed out again while they are there.
    QList<QByteArray> allRecords();
    // A record whose tunnel is gone, its slot held until release(), keep()
    // or pass().
    struct DeadRecord {
        QByteArray record;
        int fd = -1;     // the dead slot's; -1: the one this connection holds, or a left file
        QByteArray left; // the name of a file of what a removal left
    };
    QList<DeadRecord> deadRecords();
    // The dead tunnel's leftovers are removed: its record goes.
    void release(const DeadRecord& dead);
    // Something of the dead tunnel stayed: its record moves to a file of its
    // own, there for a later removal and holding what it names, and its slot
    // is free again.
    void keep(const DeadRecord& dead);
    // Not removed now: left as it is.
    void pass(const DeadRecord& dead);

    // One lock across the service processes while routes are planned and
    // set; never waits.  False, with why when it is not merely busy.
    bool tryLockPlanning(QString* why);
    void unlockPlanning();

    // Who is on the other end of a connected socket (SO_PEERCRED); on
    // anything that is not a socket, the user who started this process.
    static uid_t peerOf(int fd);

private:
    // The folder, made 0700 when missing; -1 (and why) when it is not ours.
    int openFolder(QString* why);
    QString take(const char* kind, int limit, int* held);

    QString folder_;
    uid_t uid_;
    Limits limits_;
    // Each other slot file in the folder (not the one we hold): its fd and
    // content, non-empty ones only.
    struct SlotRecord {
        QByteArray record;
        int fd = -1;
    };
    QList<SlotRecord> otherRecords();
    // The folder's regular files with a record whose names `wanted` takes,
    // each open (read and write) for the caller to close.
    struct FolderFile {
        QByteArray name;
        QByteArray record;
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
    };
    QList<FolderFile> recordFiles(bool (*wanted)(const QByteArray& name));
    // The files of what removals left: name and content.
    QList<std::pair<QByteArray, QByteArray>> leftRecords();

    int connectionFd_ = -1;
    int tunnelFd_ = -1;
    int planFd_ = -1;
    // A record a killed tunnel left in the slot this one took.
    QByteArray inherited_;
};
