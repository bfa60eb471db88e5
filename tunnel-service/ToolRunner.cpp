/*
 * Names the external programs and runs them as coroutine tasks. Their paths come from build-time
 * macros, with the defaults below when none is set. runTool starts one child in the fixed
 * environment of toolEnvironment, feeds its stdin and closes it, and awaits its exit within a
 * timeout. It returns whether the child started and finished, its exit code and its stdout.
 */
#include "tunnel-service/ToolRunner.h"

#include <QCoro/QCoroProcess>
#include <QPointer>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/prctl.h>

#ifndef TESSARO_WIREGUARD_GO_PATH
#define TESSARO_WIREGUARD_GO_PATH "/usr/bin/wireguard-go"
#endif
#ifndef TESSARO_WG_PATH
#define TESSARO_WG_PATH "/usr/bin/wg"
#endif
#ifndef TESSARO_IP_PATH
#define TESSARO_IP_PATH "/usr/sbin/ip"
#endif
#ifndef TESSARO_NFT_PATH
#define TESSARO_NFT_PATH "/usr/sbin/nft"
#endif

SystemTools SystemTools::fromBuild() {
    return {QStringLiteral(TESSARO_WIREGUARD_GO_PATH), QStringLiteral(TESSARO_WG_PATH),
            QStringLiteral(TESSARO_IP_PATH), QStringLiteral(TESSARO_NFT_PATH),
            QStringLiteral("/dev/net/tun")};
}

QProcessEnvironment toolEnvironment() {
    QProcessEnvironment env;
    // A fixed PATH and the C locale keep each tool's behaviour and output format the same whatever
    // environment the service was started with.
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

QCoro::Task<ToolResult> runTool(QString program, QStringList arguments, QByteArray input,
                                int timeoutMs, bool quiet) {
    ToolResult result;
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(toolEnvironment());
    // Without quiet, stdout is captured and the child's stderr goes straight to the service's
    // stderr; with quiet, stderr is sent to the null device.
    process->setProcessChannelMode(quiet ? QProcess::SeparateChannels
                                         : QProcess::ForwardedErrorChannel);
    if (quiet)
        process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child before exec: the kernel sends it SIGTERM when the thread that started it
    // ends, so a tool does not outlive the service.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });

    process->start(QIODevice::ReadWrite);
    result.started = co_await qCoro(process.get()).waitForStarted(std::chrono::milliseconds(5000));
    if (!result.started) {
        std::fprintf(stderr, "tessaro-tunnel-service: cannot run %s\n", qPrintable(program));
        co_return result;
    }
    if (!input.isEmpty())
        process->write(input);
    // stdin is closed even when nothing was written, so a tool that reads it sees end of input
    // instead of waiting out the timeout.
    process->closeWriteChannel();
    result.finished =
        co_await qCoro(process.get()).waitForFinished(std::chrono::milliseconds(timeoutMs));
    if (!result.finished) {
        // A tool past its timeout is killed and given a second to be reaped; the result keeps
        // finished false and exitCode -1, so ok() is false.
        process->kill();
        co_await qCoro(process.get()).waitForFinished(std::chrono::milliseconds(1000));
        co_return result;
    }
    // A crash counts as exit code -1, so ok() rejects it even though the process finished.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.output = process->readAllStandardOutput();
    co_return result;
}
