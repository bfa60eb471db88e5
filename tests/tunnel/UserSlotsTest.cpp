#include "tunnel-service/UserSlots.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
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

} // namespace
