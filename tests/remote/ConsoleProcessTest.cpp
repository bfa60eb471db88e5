// The console program on its own: its line protocol read strictly, bad
// input reported and survived, and its end when the program's input ends.
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <gtest/gtest.h>
#include <optional>

namespace {

QString consoleProgram() {
    return QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-console");
}

QByteArray line(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// The console program started with its output gathered.
struct ConsoleChild {
    QProcess console;
    QByteArray out, err;
    ConsoleChild() {
        console.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&console, &QProcess::readyReadStandardOutput,
                         [this] { out += console.readAllStandardOutput(); });
        QObject::connect(&console, &QProcess::readyReadStandardError,
                         [this] { err += console.readAllStandardError(); });
        console.start(consoleProgram(), {});
    }
    ~ConsoleChild() {
        console.closeWriteChannel();
        if (!console.waitForFinished(20000))
            console.kill();
    }
    // The answer of the value call numbered `call`, once it came.
    std::optional<QJsonValue> value(int call) const {
        for (const QByteArray& l : out.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            if (o.value("event") == "value" && o.value("call").toInt() == call)
                return o.value("value");
        }
        return std::nullopt;
    }
};

QJsonObject openCommand() {
    return {{"cmd", "open"}, {"window", 1},
            {"title", "T"},  {"width", 640},
            {"height", 480}, {"userDataFolder", testsupport::scratchRoot() + "/KVM/WebView2Data"}};
}

} // namespace

TEST(ConsoleProgram, BadLinesAreReportedAndTheNextCommandStillRuns) {
    ConsoleChild child;
    QProcess& console = child.console;
    QByteArray& out = child.out;
    QByteArray& err = child.err;
    ASSERT_TRUE(console.waitForStarted(10000));

    console.write("not json at all\n");
    console.write("[1,2]\n");
    console.write(line({{"cmd", "eval"}, {"script", "1"}})); // no window
    console.write(line({{"cmd", "reboot"}, {"window", 1}})); // no such window
    console.write(QByteArray(9 * 1024 * 1024, 'x') + "\n");  // past the limit
    console.write(line(openCommand()));
    console.write(line({{"cmd", "frobnicate"}, {"window", 1}}));
    console.write(line({{"cmd", "value"}, {"window", 1}, {"call", 7}, {"script", "6 * 7"}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return out.contains("\"call\":7"); }, 60000))
        << err.constData();
    for (const QByteArray& l : out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(l).object();
        if (o.value("call").toInt() == 7) {
            EXPECT_EQ(o.value("value").toInt(), 42);
        }
    }
    for (const char* report : {"unreadable command line", "without its window number",
                               "command line too long", "unknown command: frobnicate"})
        EXPECT_TRUE(err.contains(report)) << report << "\n" << err.constData();
    // Every line it wrote is one JSON object.
    for (const QByteArray& l : out.split('\n'))
        if (!l.isEmpty()) {
            EXPECT_TRUE(QJsonDocument::fromJson(l).isObject()) << l.constData();
        }

    // The program went away: the window closes and the process ends by itself.
    console.closeWriteChannel();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return console.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(console.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(console.exitCode(), 0);
}

// All of it in one go, before the window's blank start page is up: the
// page written first stands in that page, and the navigation comes after it.
TEST(ConsoleProgram, ANavigationWaitsForTheScriptsThatCameBeforeIt) {
    ConsoleChild child;
    ASSERT_TRUE(child.console.waitForStarted(10000));
    const QString target = QStringLiteral("http://127.0.0.1:9/console");
    QByteArray batch = line(openCommand());
    batch += line({{"cmd", "show"}, {"window", 1}});
    batch += line({{"cmd", "eval"}, {"window", 1}, {"script", "window.__first = location.href"}});
    batch += line({{"cmd", "value"}, {"window", 1}, {"call", 1}, {"script", "window.__first"}});
    batch += line({{"cmd", "launch"}, {"window", 1}, {"url", target}});
    child.console.write(batch);
    ASSERT_TRUE(testsupport::waitUntil([&] { return child.value(1).has_value(); }, 60000))
        << child.err.constData();
    EXPECT_EQ(child.value(1)->toString(), QStringLiteral("about:blank"));
    // The navigation still happens (to the engine's error page: nothing listens there).
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return child.out.contains(("\"url\":\"" + target + "\"").toUtf8()); }, 60000))
        << child.out.constData();
}

// The window opens centred on the free area of the program's screen that the
// open command names, as the page itself sees it.
TEST(ConsoleProgram, TheWindowOpensCentredOnTheProgramsScreen) {
    ConsoleChild child;
    ASSERT_TRUE(child.console.waitForStarted(10000));
    QJsonObject open = openCommand(); // 640 x 480
    open.insert("area", QJsonArray{200, 100, 1000, 800});
    QByteArray batch = line(open);
    batch += line({{"cmd", "show"}, {"window", 1}});
    batch += line({{"cmd", "value"},
                   {"window", 1},
                   {"call", 1},
                   {"script", "[window.screenX, window.screenY]"}});
    child.console.write(batch);
    ASSERT_TRUE(testsupport::waitUntil([&] { return child.value(1).has_value(); }, 60000))
        << child.err.constData();
    EXPECT_EQ(child.value(1)->toArray(),
              (QJsonArray{200 + (1000 - 640) / 2, 100 + (800 - 480) / 2}));
}

namespace {

// The pipes a process holds open ("pipe:[inode]"), by descriptor.
QMap<int, QString> pipesOf(qint64 pid) {
    QMap<int, QString> out;
    const QString dir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(dir).entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(dir + QLatin1Char('/') + fd);
        if (target.contains(QStringLiteral("pipe:[")))
            out.insert(fd.toInt(), target.mid(target.lastIndexOf(QLatin1Char('/')) + 1));
    }
    return out;
}

QString linkOf(qint64 pid, int fd) {
    return QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)).symLinkTarget();
}

// Every process below `root`.
QList<qint64> descendantsOf(qint64 root) {
    QHash<qint64, qint64> parent;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/") + entry + "/stat");
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            parent.insert(pid, rest.at(1).toLongLong());
    }
    QList<qint64> out;
    for (auto it = parent.constBegin(); it != parent.constEnd(); ++it)
        for (qint64 up = it.value(); up > 1; up = parent.value(up, 0))
            if (up == root) {
                out << it.key();
                break;
            }
    return out;
}

} // namespace

// The protocol runs on descriptors of the console process's own: its stdout
// writes to stderr, and neither it nor the web engine's processes it starts
// (renderer, GPU, zygote) hold the program's pipes, so no stray write of
// theirs can break a line of it.
TEST(ConsoleProgram, TheProtocolIsOnADescriptorNoOtherWriteReaches) {
    const QList<QString> ours = pipesOf(QCoreApplication::applicationPid()).values();
    ConsoleChild child;
    ASSERT_TRUE(child.console.waitForStarted(10000));
    // The program's ends of the child's stdin and stdout (its stderr is
    // shared on purpose).
    QStringList programPipes;
    for (const QString& pipe : pipesOf(QCoreApplication::applicationPid()).values())
        if (!ours.contains(pipe))
            programPipes << pipe;
    ASSERT_EQ(programPipes.size(), 3);
    const qint64 console = child.console.processId();
    const QString stderrPipe = linkOf(console, 2).mid(linkOf(console, 2).lastIndexOf('/') + 1);
    programPipes.removeAll(stderrPipe);
    ASSERT_EQ(programPipes.size(), 2);

    // A page, so the engine's processes run.
    child.console.write(line(openCommand()));
    child.console.write(line({{"cmd", "value"}, {"window", 1}, {"call", 1}, {"script", "6 * 7"}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return child.value(1).has_value(); }, 60000))
        << child.err.constData();
    EXPECT_EQ(child.value(1)->toInt(), 42);

    EXPECT_EQ(linkOf(console, 1), linkOf(console, 2));
    EXPECT_EQ(linkOf(console, 0), QStringLiteral("/dev/null"));
    const QList<qint64> engine = descendantsOf(console);
    EXPECT_FALSE(engine.isEmpty());
    for (const qint64 pid : engine) {
        SCOPED_TRACE(pid);
        for (const QString& pipe : pipesOf(pid).values())
            EXPECT_FALSE(programPipes.contains(pipe)) << pipe.toStdString();
    }
}

TEST(ConsoleProgram, TakesNoArguments) {
    QProcess console;
    console.start(consoleProgram(), {QStringLiteral("--remote-debugging-port=9222")});
    ASSERT_TRUE(console.waitForFinished(20000));
    EXPECT_EQ(console.exitCode(), 2);
}
