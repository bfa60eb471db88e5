#pragma once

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
    int connectionFd_ = -1;
    int tunnelFd_ = -1;
};
