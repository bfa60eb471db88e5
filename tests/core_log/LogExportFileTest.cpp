// The export file: log file text, then the in-memory entries oldest first.
#include "core/PathsOptions.h"
#include "core/log/LogData.h"
#include "core/log/LogUtil.h"
#include "tests/core_log/LogTestUtil.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/SharedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace logtest;

namespace {
QString exportPath() {
    return Paths::tempDir() + QStringLiteral("/Tessaro/log/tessaro_app_log.txt");
}
} // namespace

TEST(LogExportFile, TempExportPathIsAFreshPrivateEmptyFile) {
    ASSERT_TRUE(testsupport::writeFile(exportPath(), "old export"));
    const LogFileResult r = LogUtil::getTempExportLogPath();
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.path, exportPath());
    EXPECT_TRUE(QFile::exists(r.path));
    EXPECT_TRUE(testsupport::readFile(r.path).isEmpty());
    EXPECT_EQ(mode(r.path), 0600);
    EXPECT_EQ(mode(Paths::tempDir() + QStringLiteral("/Tessaro/log")), 0700);
    EXPECT_EQ(mode(Paths::tempDir() + QStringLiteral("/Tessaro")), 0700);
}

TEST(LogExportFile, ExportIsTheLogFileThenTheMemoryEntriesOldestFirst) {
    LogData::addLog(QStringLiteral("only in the file"));
    LogData::setMemoryLogEnabled(true);
    LogData::addLog(QStringLiteral("first in memory"));
    LogData::addLog(QStringLiteral("second\nin memory"), LogType::remote);
    LogData::addLog(QStringLiteral("third in memory"), LogType::local);
    const QList<LogData> memory = LogData::memoryLog();
    ASSERT_EQ(memory.size(), 3);

    const QByteArray fileText = testsupport::readFile(mainLog());
    const LogFileResult r = LogUtil::exportLog(memory);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.path, exportPath());

    QByteArray expected = fileText;
    for (int i = 2; i >= 0; --i)
        expected += LogUtil::lineTime(memory[i].time, memory[i].timeMicros).toUtf8() + '\n' +
                    memory[i].log.toUtf8() + '\n';
    const QByteArray exported = testsupport::readFile(r.path);
    EXPECT_EQ(exported, expected);
    EXPECT_TRUE(exported.startsWith(fileText));
    const QList<QByteArray> tail = lines(exported.mid(fileText.size()));
    ASSERT_EQ(tail.size(), 7);
    EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(kTimePattern))
                    .match(QString::fromUtf8(tail[0]))
                    .hasMatch());
    EXPECT_EQ(tail[1], "first in memory");
    EXPECT_EQ(tail[3], "second");
    EXPECT_EQ(tail[4], "in memory");
    EXPECT_EQ(tail[6], "third in memory");
    EXPECT_EQ(mode(r.path), 0600);
}

TEST(LogExportFile, WithoutALogFileOnlyTheEntriesAreExported) {
    LogData entry = LogData::now(QStringLiteral("kept"), LogType::other);
    const LogFileResult r = LogUtil::exportLog({entry});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(testsupport::readFile(r.path),
              LogUtil::lineTime(entry.time, entry.timeMicros).toUtf8() + "\nkept\n");
    EXPECT_TRUE(LogUtil::exportLog({}).ok());
    EXPECT_TRUE(testsupport::readFile(r.path).isEmpty());
}

TEST(LogExportFile, AnExportFolderThatIsNotOursIsRefused) {
    // Another user's trick in the shared temporary folder: a link to elsewhere.
    const QString elsewhere = testsupport::scratchRoot() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, Paths::tempDir() + QStringLiteral("/Tessaro")));
    const LogFileResult r = LogUtil::exportLog({});
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.path.isEmpty());
    EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/log")));
}

TEST(LogExportFile, AnExportFolderThatCannotBeMadeGivesAnError) {
    ASSERT_TRUE(testsupport::writeFile(Paths::tempDir() + QStringLiteral("/Tessaro"), "file"));
    const LogFileResult r = LogUtil::exportLog({});
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.error.isEmpty());
}

namespace {

struct AccountCase {
    const char* name;
    // A runtime folder of ours (XDG_RUNTIME_DIR); without one the folder is
    // found in the shared temporary folder, or in the data folder.
    bool runtimeFolder;
    // The other account also holds the names we would take in the shared
    // folder: Qt's "runtime-<user>" and our "tessaro-<uid>".
    bool squatsOurOwnNames;
    friend void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.name; }
};

class LogExportAccounts : public ::testing::TestWithParam<AccountCase> {};

// The owner and permission bits of what is at the path, read from disk.
std::optional<std::pair<uid_t, int>> ownerAndMode(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::pair<uid_t, int>{st.st_uid, int(st.st_mode & 07777)};
}

bool isUnder(const QString& path, const QString& folder) {
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

} // namespace

// Another account made the export's folder name in the shared temporary
// folder first (and perhaps every name we might take there): ours goes to a
// folder of our own, and what the other account made stays as it made it.
TEST_P(LogExportAccounts, AnotherAccountsFolderInTheSharedTemporaryFolderBlocksNothing) {
    testsupport::OtherAccount account;
    if (!account.ok())
        GTEST_SKIP() << account.error().toStdString();
    testsupport::SharedTemp shared;
    ASSERT_TRUE(shared.ok());
    const passwd* self = ::getpwuid(::geteuid());
    ASSERT_TRUE(self);
    QStringList squatted{shared.path() + QStringLiteral("/Tessaro"),
                         shared.path() + QStringLiteral("/Tessaro/log")};
    if (GetParam().squatsOurOwnNames)
        squatted << shared.path() + QStringLiteral("/runtime-") +
                        QString::fromLocal8Bit(self->pw_name)
                 << shared.path() + QStringLiteral("/tessaro-%1").arg(::geteuid());
    for (const QString& folder : squatted) {
        QStringList command =
            account.command(QStringLiteral("/bin/mkdir"), {QStringLiteral("-m"), "0755", folder});
        QProcess mkdir;
        mkdir.start(command.takeFirst(), command);
        ASSERT_TRUE(mkdir.waitForFinished(10000));
        ASSERT_EQ(mkdir.exitCode(), 0) << mkdir.readAllStandardError().constData();
    }

    testsupport::EnvOverride env;
    const QString runtime = testsupport::scratchRoot() + QStringLiteral("/xdg-runtime");
    if (GetParam().runtimeFolder) {
        ASSERT_TRUE(Paths::ensureDir(runtime));
        env.set("XDG_RUNTIME_DIR", runtime);
    } else {
        env.unset("XDG_RUNTIME_DIR");
    }
    env.set("TMPDIR", shared.path());
    env.set("XDG_DATA_HOME", testsupport::scratchRoot() + QStringLiteral("/xdg-data"));
    // The platform's places, under the variables above (the host ends with the case).
    PathsOptions::install({.helperProgramDir = PathsOptions::current().helperProgramDir});

    const LogFileResult r =
        LogUtil::exportLog({LogData::now(QStringLiteral("mine"), LogType::other)});
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_TRUE(testsupport::readFile(r.path).endsWith("\nmine\n"));
    if (GetParam().runtimeFolder)
        EXPECT_TRUE(isUnder(r.path, runtime)) << r.path.toStdString();
    else if (GetParam().squatsOurOwnNames)
        EXPECT_TRUE(isUnder(r.path, Paths::appDataDir())) << r.path.toStdString();
    else
        EXPECT_TRUE(isUnder(r.path, shared.path())) << r.path.toStdString();

    // Every folder from the account's own temporary folder down is ours
    // alone, and so is the file.
    const QString logFolder = QFileInfo(r.path).path();
    const QString own = Paths::tempDir();
    ASSERT_TRUE(isUnder(logFolder, own)) << logFolder.toStdString();
    for (const QString& folder : {own, QFileInfo(logFolder).path(), logFolder}) {
        const auto found = ownerAndMode(folder);
        ASSERT_TRUE(found) << folder.toStdString();
        EXPECT_EQ(found->first, ::geteuid()) << folder.toStdString();
        EXPECT_EQ(found->second, 0700) << folder.toStdString();
    }
    EXPECT_EQ(ownerAndMode(r.path), (std::pair<uid_t, int>{::geteuid(), 0600}));

    // What the other account made is as it made it, and empty.
    for (const QString& folder : squatted) {
        EXPECT_EQ(ownerAndMode(folder), (std::pair<uid_t, int>{account.uid(), 0755}))
            << folder.toStdString();
        EXPECT_FALSE(isUnder(r.path, folder)) << folder.toStdString();
    }
    EXPECT_EQ(QDir(shared.path() + QStringLiteral("/Tessaro/log"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

INSTANTIATE_TEST_SUITE_P(Squatters, LogExportAccounts,
                         ::testing::Values(AccountCase{"ARuntimeFolder", true, false},
                                           AccountCase{"OnlyTheSharedName", false, false},
                                           AccountCase{"AlsoOurOwnFolderNames", false, true}),
                         [](const ::testing::TestParamInfo<AccountCase>& info) {
                             return info.param.name;
                         });
