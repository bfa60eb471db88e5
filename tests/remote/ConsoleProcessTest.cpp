// The console program on its own: its line protocol read strictly, bad
// input reported and survived, and its end when the program's input ends.
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QString consoleProgram() {
    return QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-console");
}

QByteArray line(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

TEST(ConsoleProgram, BadLinesAreReportedAndTheNextCommandStillRuns) {
    QProcess console;
    console.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray out, err;
    QObject::connect(&console, &QProcess::readyReadStandardOutput,
                     [&] { out += console.readAllStandardOutput(); });
    QObject::connect(&console, &QProcess::readyReadStandardError,
                     [&] { err += console.readAllStandardError(); });
    console.start(consoleProgram(), {});
    ASSERT_TRUE(console.waitForStarted(10000));

    const QString folder = testsupport::scratchRoot() + "/KVM/WebView2Data";
    console.write("not json at all\n");
    console.write("[1,2]\n");
    console.write(line({{"cmd", "eval"}, {"script", "1"}})); // no window
    console.write(line({{"cmd", "reboot"}, {"window", 1}})); // no such window
    console.write(QByteArray(9 * 1024 * 1024, 'x') + "\n");  // past the limit
    console.write(line({{"cmd", "open"},
                        {"window", 1},
                        {"title", "T"},
                        {"width", 640},
                        {"height", 480},
                        {"userDataFolder", folder}}));
    console.write(line({{"cmd", "frobnicate"}, {"window", 1}}));
    console.write(line({{"cmd", "value"}, {"window", 1}, {"call", 7}, {"script", "6 * 7"}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return out.contains("\"call\":7"); }, 60000))
        << err.constData();
    for (const QByteArray& l : out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(l).object();
        if (o.value("call").toInt() == 7)
            EXPECT_EQ(o.value("value").toInt(), 42);
    }
    for (const char* report : {"unreadable command line", "without its window number",
                               "command line too long", "unknown command: frobnicate"})
        EXPECT_TRUE(err.contains(report)) << report << "\n" << err.constData();
    // Every line it wrote is one JSON object.
    for (const QByteArray& l : out.split('\n'))
        if (!l.isEmpty())
            EXPECT_TRUE(QJsonDocument::fromJson(l).isObject()) << l.constData();

    // The program went away: the window closes and the process ends by itself.
    console.closeWriteChannel();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return console.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.exitCode(), 0);
}

TEST(ConsoleProgram, TakesNoArguments) {
    QProcess console;
    console.start(consoleProgram(), {QStringLiteral("--remote-debugging-port=9222")});
    ASSERT_TRUE(console.waitForFinished(20000));
    EXPECT_EQ(console.exitCode(), 2);
}
