#include "tunnel-service/UserSlots.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString freshFolder() {
    const QString folder = testsupport::scratchRoot() + "/slots";
    QDir(folder).removeRecursively();
    return folder;
}

// Each slot is a lock on its own open file, as in separate processes.
TEST(UserSlots, EachUserHasItsOwnLimitsAndAFreedSlotIsTakenAgain) {
    const QString folder = freshFolder();
    const UserSlots::Limits limits{2, 1};
    auto first = std::make_unique<UserSlots>(folder, 1001, limits);
    UserSlots second(folder, 1001, limits);
    UserSlots third(folder, 1001, limits);
    UserSlots other(folder, 1002, limits);
    EXPECT_EQ(first->takeConnection(), "");
    EXPECT_EQ(second.takeConnection(), "");
    EXPECT_EQ(third.takeConnection(),
              "too many connections for this user (at most 2 connections per user)");
    EXPECT_EQ(other.takeConnection(), "");

    EXPECT_EQ(first->takeTunnel(), "");
    EXPECT_EQ(second.takeTunnel(), "too many tunnels for this user (at most 1 tunnels per user)");
    EXPECT_EQ(other.takeTunnel(), "");
    first->releaseTunnel();
    EXPECT_EQ(second.takeTunnel(), "");

    first.reset();
    EXPECT_EQ(third.takeConnection(), "");
    // The folder is made for the service alone.
    EXPECT_EQ(QFile::permissions(folder) &
                  (QFile::WriteGroup | QFile::WriteOther | QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions());
}

// A folder another account could write to keeps no limit: nothing is taken.
TEST(UserSlots, AFolderThatIsNotItsOwnRefusesEverySlot) {
    const QString folder = freshFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(
        folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteGroup |
                    QFile::ExeGroup | QFile::WriteOther | QFile::ExeOther));
    UserSlots notOurs(folder, 1001, {});
    EXPECT_TRUE(notOurs.takeConnection().startsWith("the per-user limits cannot be kept: "));
    EXPECT_TRUE(notOurs.takeTunnel().startsWith("the per-user limits cannot be kept: "));
    const QString link = testsupport::scratchRoot() + "/slots-link";
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(testsupport::scratchRoot(), link));
    UserSlots throughLink(link, 1001, {});
    EXPECT_TRUE(throughLink.takeConnection().startsWith("the per-user limits cannot be kept: "));
}

TEST(UserSlots, ThePeerIsReadFromTheSocket) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(UserSlots::peerOf(pair[0]), ::geteuid());
    ::close(pair[0]);
    ::close(pair[1]);
    // Not a socket: whoever started the service.
    EXPECT_EQ(UserSlots::peerOf(-1), ::getuid());
}

// A record in a held slot is a live tunnel's; once its holder is gone it is
// a dead one's, handed out (held) to be removed, and taking that slot
// hands it out too.
TEST(UserSlots, ARecordTellsALiveTunnelFromADeadOne) {
    const QString folder = freshFolder();
    const UserSlots::Limits limits{4, 1};
    auto owner = std::make_unique<UserSlots>(folder, 1001, limits);
    UserSlots watcher(folder, 1002, limits);
    ASSERT_EQ(owner->takeTunnel(), "");
    ASSERT_TRUE(owner->writeRecord("record one"));
    EXPECT_EQ(watcher.liveRecords(), QList<QByteArray>{"record one"});
    EXPECT_TRUE(watcher.deadRecords().isEmpty());

    owner.reset(); // as a SIGKILL ends it: the record stays, the lock goes
    EXPECT_TRUE(watcher.liveRecords().isEmpty());
    {
        const QList<UserSlots::DeadRecord> dead = watcher.deadRecords();
        ASSERT_EQ(dead.size(), 1);
        EXPECT_EQ(dead.first().record, "record one");
        // Held while it is removed: the owner's next tunnel waits for it.
        UserSlots next(folder, 1001, limits);
        EXPECT_NE(next.takeTunnel(), "");
        watcher.release(dead.first());
        EXPECT_EQ(next.takeTunnel(), "");
        EXPECT_TRUE(next.deadRecords().isEmpty());
    }

    // A slot taken with a dead record in it hands the record to its taker.
    UserSlots left(folder, 1001, limits);
    ASSERT_EQ(left.takeTunnel(), "");
    ASSERT_TRUE(left.writeRecord("record two"));
    left.releaseTunnel();
    UserSlots taker(folder, 1001, limits);
    ASSERT_EQ(taker.takeTunnel(), "");
    const QList<UserSlots::DeadRecord> inherited = taker.deadRecords();
    ASSERT_EQ(inherited.size(), 1);
    EXPECT_EQ(inherited.first().record, "record two");
    EXPECT_EQ(inherited.first().fd, -1);
    taker.release(inherited.first());
    EXPECT_TRUE(taker.deadRecords().isEmpty());
    EXPECT_TRUE(watcher.deadRecords().isEmpty());
}

// A dead record whose removal left something stays, out of its slot: the
// slot is taken and written again without losing it, every holder sees it
// among the records until a later removal lets it go.
TEST(UserSlots, AKeptRecordOutlivesItsSlotUntilItIsReleased) {
    const QString folder = freshFolder();
    const UserSlots::Limits limits{4, 1};
    auto killed = std::make_unique<UserSlots>(folder, 1001, limits);
    ASSERT_EQ(killed->takeTunnel(), "");
    ASSERT_TRUE(killed->writeRecord("killed"));
    killed.reset();

    UserSlots cleaner(folder, 1002, limits);
    {
        const QList<UserSlots::DeadRecord> dead = cleaner.deadRecords();
        ASSERT_EQ(dead.size(), 1);
        cleaner.keep(dead.first());
    }
    EXPECT_EQ(cleaner.allRecords(), QList<QByteArray>{"killed"});
    EXPECT_TRUE(cleaner.liveRecords().isEmpty());

    // The killed tunnel's owner takes the slot again: nothing is inherited,
    // and the new record is written beside the kept one.
    UserSlots next(folder, 1001, limits);
    ASSERT_EQ(next.takeTunnel(), "");
    ASSERT_TRUE(next.writeRecord("next"));
    EXPECT_EQ(cleaner.liveRecords(), QList<QByteArray>{"next"});
    QList<QByteArray> all = cleaner.allRecords();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (QList<QByteArray>{"killed", "next"}));

    // Kept again by a later removal, it is still one record; released, none.
    QList<UserSlots::DeadRecord> dead = cleaner.deadRecords();
    ASSERT_EQ(dead.size(), 1);
    EXPECT_EQ(dead.first().record, "killed");
    cleaner.keep(dead.first());
    dead = cleaner.deadRecords();
    ASSERT_EQ(dead.size(), 1);
    cleaner.release(dead.first());
    EXPECT_TRUE(cleaner.deadRecords().isEmpty());
    EXPECT_EQ(cleaner.allRecords(), QList<QByteArray>{"next"});

    // A slot's own dead record, when kept, moves out before a new record.
    next.releaseTunnel();
    UserSlots again(folder, 1001, limits);
    ASSERT_EQ(again.takeTunnel(), "");
    dead = again.deadRecords();
    ASSERT_EQ(dead.size(), 1);
    EXPECT_EQ(dead.first().record, "next");
    EXPECT_FALSE(again.writeRecord("too soon")); // it would be written over
    again.keep(dead.first());
    EXPECT_TRUE(again.writeRecord("again"));
    all = cleaner.allRecords();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (QList<QByteArray>{"again", "next"}));
}

// The routes lock is one across holders; a second waits (is told busy).
TEST(UserSlots, OneHoldsTheRoutesLockAtATime) {
    const QString folder = freshFolder();
    UserSlots first(folder, 1001, {});
    UserSlots second(folder, 1002, {});
    QString why;
    EXPECT_TRUE(first.tryLockPlanning(&why)) << why.toStdString();
    EXPECT_FALSE(second.tryLockPlanning(&why));
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    first.unlockPlanning();
    EXPECT_TRUE(second.tryLockPlanning(&why)) << why.toStdString();
}

} // namespace
