// The single logging entry: line format, blank texts, the in-memory list, the
// failure note and concurrent writers.
#include "core/log/LogData.h"
#include "core/log/LogUtil.h"
#include "tests/core_log/LogTestUtil.h"
#include "tests/support/NextStart.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace logtest;

// Each line is "<time> [<type>] <text>\n". Text is kept exactly, with its spaces and embedded
// newlines. The log folder gets mode 0700 and the file 0600.
TEST(LogWriter, AppendsOneLineInTheFileFormat) {
    LogData::addLog(QStringLiteral("hello world"));
    LogData::addLog(QStringLiteral("[gateway-util]---> 日志 line"), LogType::remote);
    LogData::addLog(QStringLiteral("  padded text "), LogType::local);
    LogData::addLog(QStringLiteral("first\nsecond"), LogType::crash);

    const QString text = QString::fromUtf8(testsupport::readFile(mainLog()));
    const QRegularExpression re(QRegularExpression::anchoredPattern(
        kTimePattern + QStringLiteral(" \\[other\\] hello world\\n") + kTimePattern +
        QStringLiteral(" \\[remote\\] \\[gateway-util\\]---> 日志 line\\n") + kTimePattern +
        QStringLiteral(" \\[local\\]   padded text \\n") + kTimePattern +
        QStringLiteral(" \\[crash\\] first\\nsecond\\n")));
    EXPECT_TRUE(re.match(text).hasMatch()) << text.toStdString();

    EXPECT_EQ(mode(Paths::logDir()), 0700);
    EXPECT_EQ(mode(mainLog()), 0600);
}

TEST(LogWriter, TimeStampShowsMicrosecondsOnlyWhenNotZero) {
    const QDateTime t(QDate(2025, 3, 7), QTime(9, 4, 3, 5));
    const std::tuple<int, LogType, const char*> table[] = {
        {0, LogType::other, "2025-03-07 09:04:03.005 [other] x\n"},
        {42, LogType::remote, "2025-03-07 09:04:03.005042 [remote] x\n"},
        {999, LogType::local, "2025-03-07 09:04:03.005999 [local] x\n"},
        {100, LogType::crash, "2025-03-07 09:04:03.005100 [crash] x\n"},
    };
    // The microseconds are zero-padded to three digits: 42 gives .005042 after the milliseconds
    // .005, and 0 gives no extra digits.
    for (const auto& [micros, type, expected] : table)
        EXPECT_EQ(LogUtil::formatLine(QStringLiteral("x"), type, t, micros), QByteArray(expected));
    // Local time, whatever zone the value carries.
    EXPECT_EQ(LogUtil::lineTime(t.toUTC()), QStringLiteral("2025-03-07 09:04:03.005"));
}

// Empty or whitespace-only text is dropped before anything else happens: no file is created and
// nothing enters memory.
TEST(LogWriter, BlankTextIsIgnoredEverywhere) {
    LogData::setMemoryLogEnabled(true);
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\n\t \r\n")})
        LogData::addLog(blank, LogType::local);
    EXPECT_FALSE(QFile::exists(mainLog()));
    EXPECT_TRUE(LogData::memoryLog().isEmpty());
}

// The in-memory list is off by default; the file still takes all 50 lines.
TEST(LogWriter, WithTheLogViewOffTheMemoryListStaysEmpty) {
    ASSERT_FALSE(LogData::memoryLogEnabled());
    for (int i = 0; i < 50; ++i)
        LogData::addLog(QStringLiteral("entry %1").arg(i));
    EXPECT_TRUE(LogData::memoryLog().isEmpty());
    EXPECT_EQ(lines(testsupport::readFile(mainLog())).size(), 50);
}

// NextStart stands for another run. That run has its own memory flag and list, and the outer ones
// come back unchanged when it ends.
TEST(LogWriter, TheMemoryListBelongsToTheRunsHost) {
    LogData::setMemoryLogEnabled(true);
    LogData::addLog(QStringLiteral("outer"));
    {
        // Another run: its list starts off and empty, and what it keeps ends with it.
        testsupport::NextStart next;
        EXPECT_FALSE(LogData::memoryLogEnabled());
        LogData::addLog(QStringLiteral("inner, view off"));
        EXPECT_TRUE(LogData::memoryLog().isEmpty());
        LogData::setMemoryLogEnabled(true);
        LogData::addLog(QStringLiteral("inner"));
        const QList<LogData> inner = LogData::memoryLog();
        ASSERT_EQ(inner.size(), 1);
        EXPECT_EQ(inner.first().log, QStringLiteral("inner"));
    }
    EXPECT_TRUE(LogData::memoryLogEnabled());
    const QList<LogData> outer = LogData::memoryLog();
    ASSERT_EQ(outer.size(), 1);
    EXPECT_EQ(outer.first().log, QStringLiteral("outer"));
    // The file takes every line, whichever run wrote it.
    EXPECT_TRUE(testsupport::appearInOrder(testsupport::readFile(mainLog()),
                                           {"] outer\n", "] inner, view off\n", "] inner\n"}));
}

// The list holds at most 1000 entries. The 1001st add keeps the new entry plus the 500 newest old
// ones (1000 down to 501), giving 501, while the file keeps all 1001 lines.
TEST(LogWriter, MemoryListIsNewestFirstAndDropsItsOlderHalfWhenFull) {
    LogData::setMemoryLogEnabled(true);
    for (int i = 1; i <= 1000; ++i)
        LogData::addLog(QStringLiteral("entry %1").arg(i));
    QList<LogData> list = LogData::memoryLog();
    ASSERT_EQ(list.size(), 1000);
    EXPECT_EQ(list.first().log, QStringLiteral("entry 1000"));
    EXPECT_EQ(list.last().log, QStringLiteral("entry 1"));

    LogData::addLog(QStringLiteral("entry 1001"), LogType::remote);
    list = LogData::memoryLog();
    ASSERT_EQ(list.size(), 501);
    EXPECT_EQ(list.first().log, QStringLiteral("entry 1001"));
    EXPECT_EQ(list.first().type, LogType::remote);
    EXPECT_EQ(list.at(1).log, QStringLiteral("entry 1000"));
    EXPECT_EQ(list.last().log, QStringLiteral("entry 501"));
    EXPECT_EQ(lines(testsupport::readFile(mainLog())).size(), 1001);

    LogData::clearMemoryLog();
    EXPECT_TRUE(LogData::memoryLog().isEmpty());
}

namespace {
// Captures what the process writes on stderr while alive.
class StderrCapture {
public:
    // Flushes first so earlier buffered output stays out of the capture. The real stderr is kept
    // with dup, and fd 2 is pointed at the scratch file.
    StderrCapture() {
        std::fflush(stderr);
        path_ = testsupport::scratchRoot() + QStringLiteral("/stderr.txt");
        fd_ = ::open(path_.toLocal8Bit().constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fd_, STDERR_FILENO);
    }
    // Flushes again so captured output reaches the file, puts the saved stderr back on fd 2,
    // closes both descriptors and reads what was captured.
    QString finish() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(fd_);
        return QString::fromUtf8(testsupport::readFile(path_));
    }

private:
    QString path_;
    int fd_ = -1;
    int saved_ = -1;
};
} // namespace

// Each failed add writes one note to stderr, so two adds give two notes. Read newest first, each
// note sits just below its own entry in memory. The note is kept as a local entry and is not
// written to the file again.
TEST(LogWriter, AFailedWriteIsNotedOnceOnStderrAndInMemoryAndNotRetried) {
    // A file where the log folder should be: the folder cannot be created.
    ASSERT_TRUE(testsupport::writeFile(Paths::logDir(), "not a folder"));
    LogData::setMemoryLogEnabled(true);

    StderrCapture capture;
    LogData::addLog(QStringLiteral("first"));
    LogData::addLog(QStringLiteral("second"));
    const QString console = capture.finish();

    EXPECT_EQ(console.count(QStringLiteral("写入日志失败: ")), 2) << console.toStdString();
    const QList<LogData> list = LogData::memoryLog();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].log, QStringLiteral("second"));
    EXPECT_EQ(list[1].type, LogType::local);
    EXPECT_TRUE(list[1].log.startsWith(QStringLiteral("写入日志失败: ")));
    EXPECT_EQ(list[2].log, QStringLiteral("first"));
    EXPECT_EQ(list[3].type, LogType::local);
    // The note never reaches the (blocked) file.
    EXPECT_EQ(testsupport::readFile(Paths::logDir()), QByteArray("not a folder"));
}

// With the list off, the note appears only on stderr, and nothing is kept in memory.
TEST(LogWriter, FailureNoteGoesOnlyToStderrWhileTheLogViewIsOff) {
    ASSERT_TRUE(testsupport::writeFile(Paths::logDir(), "x"));
    StderrCapture capture;
    LogData::addLog(QStringLiteral("lost"));
    EXPECT_EQ(capture.finish().count(QStringLiteral("写入日志失败: ")), 1);
    EXPECT_TRUE(LogData::memoryLog().isEmpty());
}

namespace {
// Thread t's entry i: a length that varies, so a torn write would show.
QString threadText(int t, int i) {
    // The padding runs from 1 to 700 copies of the letter 'a'+t. For example, t=1 and i=2 give
    // (74+11)%700+1 = 86 'b's.
    return QStringLiteral("thread=%1 seq=%2 ").arg(t).arg(i) +
           QString((i * 37 + t * 11) % 700 + 1, QLatin1Char('a' + t));
}

// Every line is either filler or exactly one thread's text. Each thread's seq numbers must run one
// by one from 0, or, with tailOnly, from the first one seen, up to perThread.
void checkThreadLines(const QByteArray& bytes, int threads, int perThread, bool tailOnly) {
    const QRegularExpression re(QRegularExpression::anchoredPattern(
        kTimePattern + QStringLiteral(" \\[other\\] thread=(\\d+) seq=(\\d+) (\\w+)")));
    const QRegularExpression filler(
        QRegularExpression::anchoredPattern(QStringLiteral("fill [0-9]+ x+")));
    // -1 means this thread has no line yet.
    std::vector<int> next(threads, -1);
    for (const QByteArray& raw : lines(bytes)) {
        const QString line = QString::fromUtf8(raw);
        if (filler.match(line).hasMatch())
            continue;
        const auto m = re.match(line);
        ASSERT_TRUE(m.hasMatch()) << "torn line: " << line.left(200).toStdString();
        const int t = m.captured(1).toInt();
        const int i = m.captured(2).toInt();
        ASSERT_LT(t, threads);
        ASSERT_EQ(line.section(QLatin1String(" [other] "), 1), threadText(t, i));
        if (next[t] < 0 && tailOnly)
            next[t] = i; // the oldest lines may have been cut off
        ASSERT_EQ(i, next[t] < 0 ? 0 : next[t]) << "thread " << t << " out of order";
        next[t] = i + 1;
    }
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(next[t], perThread) << "thread " << t;
}

// Each thread logs its texts in seq order, so any reordering or splitting comes from the writer.
void runThreads(int threads, int perThread) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, perThread] {
            for (int i = 0; i < perThread; ++i)
                LogData::addLog(threadText(t, i));
        });
    for (auto& w : workers)
        w.join();
}
} // namespace

TEST(LogWriter, LinesFromSeveralThreadsArriveWholeAndInOrder) {
    LogData::setMemoryLogEnabled(true);
    runThreads(6, 400);
    checkThreadLines(testsupport::readFile(mainLog()), 6, 400, false);
    // The shared list stays within its bound of 1000 under concurrent adds.
    EXPECT_LE(LogData::memoryLog().size(), 1000);
}

TEST(LogWriter, ConcurrentAppendsNeverInterleaveWithTheSizeBoundRewrite) {
    // Just under the bound: the threads' lines push the file over it.
    const QByteArray unit = "fill 0123456789 xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
    // 60 KiB under the bound, so the 2000 thread lines, mostly several hundred bytes each, push
    // the file over it mid-run.
    const qint64 target = LogUtil::kMaxLogFileBytes - 60 * 1024;
    ASSERT_TRUE(testsupport::writeFile(mainLog(), unit.repeated(target / unit.size())));

    runThreads(4, 500);
    const QByteArray after = testsupport::readFile(mainLog());
    // A rotation drops about the oldest quarter, so a file below four fifths of the bound shows
    // that at least one rotation happened.
    EXPECT_LT(after.size(), LogUtil::kMaxLogFileBytes * 4 / 5) << "no rewrite happened";
    // tailOnly, because a rotation may have cut a thread's earliest lines along with the filler.
    checkThreadLines(after, 4, 500, true);
}
