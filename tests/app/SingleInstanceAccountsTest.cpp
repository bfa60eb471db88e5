// The single-instance guard next to a real second account: without a runtime
// folder, the temporary folder is shared with that account, which may take
// every name there first.
#include "core/Paths.h"
#include "core/PathsOptions.h"
#include "core/process/SingleInstanceGuard.h"
#include "tests/app/GuardDecision.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/SharedFolders.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::EnvOverride;
using testsupport::OtherAccount;
using testsupport::SharedTemp;
using testsupport::waitUntil;

namespace {

// A process of the other account, read line by line.
class AccountProcess {
public:
    AccountProcess(const OtherAccount& account, const QStringList& arguments) {
        QStringList command = account.command(
            testsupport::binPath(QStringLiteral("tessaro_instance_squatter")), arguments);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyRead, [this] { out_ += process_.readAll(); });
        process_.start(command.takeFirst(), command);
    }
    ~AccountProcess() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool waitFor(const QByteArray& line, int timeoutMs = 15000) {
        return waitUntil([&] { return said(line) || process_.state() == QProcess::NotRunning; },
                         timeoutMs) &&
               said(line);
    }
    bool said(const QByteArray& line) const { return ('\n' + out_).contains('\n' + line); }
    QByteArray out() const { return out_; }

private:
    QProcess process_;
    QByteArray out_;
};

QString ownUserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

bool isUnder(const QString& path, const QString& folder) {
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

struct SquatCase {
    const char* name;
    // The squatter also holds what we would make ourselves in the shared
    // folder, "tessaro-<uid>" (it always holds Qt's "runtime-<user>").
    bool squatsOurOwnName;
    friend void PrintTo(const SquatCase& c, std::ostream* os) { *os << c.name; }
};

class SingleInstanceSquat : public ::testing::TestWithParam<SquatCase> {};

} // namespace

// Qt refuses its runtime stand-in (another account made "runtime-<user>"), so
// the guard falls back; the shared folder's "Tessaro_INSTANCE" and its lock
// are the other account's, listening for anyone.  Ours goes elsewhere, in a
// folder only we own, and the squatter gets nothing.
TEST_P(SingleInstanceSquat, TheFallbackFolderIsOursAloneAndTheSquatterGetsNothing) {
    OtherAccount account;
    if (!account.ok())
        GTEST_SKIP() << account.error().toStdString();
    SharedTemp shared;
    ASSERT_TRUE(shared.ok());
    const QString user = ownUserName();
    ASSERT_FALSE(user.isEmpty());
    const QString ownName = QStringLiteral("tessaro-%1").arg(::geteuid());

    AccountProcess squatter(account, {QStringLiteral("squat"), shared.path(), user,
                                      GetParam().squatsOurOwnName ? QString::number(::geteuid())
                                                                  : QStringLiteral("none")});
    ASSERT_TRUE(squatter.waitFor("ready")) << squatter.out().constData();

    EnvOverride env;
    env.unset("XDG_RUNTIME_DIR");
    env.set("TMPDIR", shared.path());
    env.set("XDG_DATA_HOME", testsupport::scratchRoot() + QStringLiteral("/xdg-data"));
    // The platform's places, under the variables above (the host ends with the case).
    PathsOptions::install({.helperProgramDir = PathsOptions::current().helperProgramDir});

    const QString runtime = Paths::runtimeDir();
    EXPECT_TRUE(Paths::isPrivateDir(runtime)) << runtime.toStdString();
    if (GetParam().squatsOurOwnName)
        EXPECT_TRUE(isUnder(runtime, Paths::appDataDir())) << runtime.toStdString();
    else
        EXPECT_EQ(runtime, shared.path() + QLatin1Char('/') + ownName);

    SingleInstanceGuard first;
    EXPECT_EQ(first.serverPath(), runtime + QStringLiteral("/Tessaro_INSTANCE"));
    ASSERT_TRUE(decide(first, {"--first"}));
    EXPECT_TRUE(first.isListening());

    // Our own second start still finds the first, and only the first.
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
    SingleInstanceGuard second;
    EXPECT_FALSE(decide(second, {"--open", "private words"}));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList({"--open", "private words"}));

    // The other account never heard from us; what it made is as it made it.
    EXPECT_FALSE(squatter.said("connection")) << squatter.out().constData();
    EXPECT_FALSE(squatter.out().contains("private words"));
    EXPECT_TRUE(QFileInfo(shared.path() + QStringLiteral("/runtime-") + user).ownerId() ==
                account.uid());
}

INSTANTIATE_TEST_SUITE_P(Squatters, SingleInstanceSquat,
                         ::testing::Values(SquatCase{"OnlyTheSharedNames", false},
                                           SquatCase{"AlsoOurOwnFolderName", true}),
                         [](const ::testing::TestParamInfo<SquatCase>& info) {
                             return info.param.name;
                         });

// A guard of the other account, listening in its own folder: our message is
// refused by the peer's credentials, not taken.
TEST(SingleInstanceAccounts, AGuardOfAnotherAccountRefusesOurMessage) {
    OtherAccount account;
    if (!account.ok())
        GTEST_SKIP() << account.error().toStdString();
    SharedTemp shared;
    ASSERT_TRUE(shared.ok());
    const QString folder = shared.path() + QStringLiteral("/theirs");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), account.uid(), account.gid()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    const QString path = folder + QStringLiteral("/Tessaro_INSTANCE");

    AccountProcess theirs(account, {QStringLiteral("guard"), path});
    ASSERT_TRUE(theirs.waitFor("first listening")) << theirs.out().constData();

    // As root this process can reach the socket whatever its mode.
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(5000)) << socket.errorString().toStdString();
    socket.write(R"(["from another user"])");
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    EXPECT_TRUE(theirs.waitFor("rejected peer of another user")) << theirs.out().constData();
    EXPECT_FALSE(theirs.said("received")) << theirs.out().constData();
}
