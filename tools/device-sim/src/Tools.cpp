/*
 * Runs helper programs to completion and prints timestamped lines to standard output, flushing
 * each line so a reader sees it at once.
 */
#include "tools/device-sim/src/Tools.h"

#include <QDateTime>
#include <QProcess>
#include <cstdio>

namespace devicesim {

ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return {-1, "did not start"};
    if (!input.isEmpty())
        p.write(input);
    // Closing stdin gives a tool that reads it, such as wg taking a key from /dev/stdin, its end
    // of input.
    p.closeWriteChannel();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return {-1, p.readAll()};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

void report(const QString& line) {
    const QByteArray text =
        QDateTime::currentDateTime().toString("HH:mm:ss.zzz ").toUtf8() + line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

} // namespace devicesim
