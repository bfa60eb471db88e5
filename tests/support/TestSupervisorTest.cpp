// The supervisor above every test binary: a test that crashes leaves nothing
// it started running, so nothing holds the harness's output after it.
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

constexpr char kProbe[] = "TESSARO_SUPERVISOR_PROBE";

bool running(qint64 pid) {
    const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

} // namespace

// Run by the case below only: starts a helper that shares its output, then
// dies at once.
TEST(TestSupervisor, DISABLED_CrashesLeavingAHelper) {
    if (qEnvironmentVariableIsEmpty(kProbe))
        GTEST_SKIP() << "the crash the case below runs";
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(helper.waitForStarted(5000));
    std::printf("helper %lld\n", helper.processId());
    std::fflush(stdout);
    std::abort();
}

TEST(TestSupervisor, ATestThatCrashesLeavesNothingItStartedRunning) {
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kProbe), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=TestSupervisor.DISABLED_CrashesLeavingAHelper"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(inner.waitForFinished(60000));
    const QByteArray out = inner.readAll();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^helper (\\d+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromLocal8Bit(out));
    ASSERT_TRUE(m.hasMatch()) << out.constData();
    const qint64 helper = m.captured(1).toLongLong();
    // Seen as the crash it was, and its helper gone with it.
    EXPECT_EQ(inner.exitStatus(), QProcess::CrashExit) << out.constData();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !running(helper); }, 10000));
    if (running(helper))
        ::kill(pid_t(helper), SIGKILL);
}
