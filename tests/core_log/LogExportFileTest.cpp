// The export file: log file text, then the in-memory entries oldest first.
#include "core/log/LogData.h"
#include "core/log/LogUtil.h"
#include "tests/core_log/LogTestUtil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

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
