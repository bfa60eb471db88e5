// The single-instance guard, the signal self-pipe, title-bar recognition and
// the JSON-lines child, in process with real sockets, signals and processes.
#include "core/log/LogData.h"
#include "core/process/InstanceMessageReader.h"
#include "core/process/JsonLines.h"
#include "core/process/JsonLinesProcess.h"
#include "core/process/SignalWatcher.h"
#include "core/process/SingleInstanceGuard.h"
#include "core/process/TitleBarMode.h"
#include "tests/app/GuardDecision.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalSocket>
#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString socketPath() {
    return testsupport::scratchRoot() + QStringLiteral("/run/guard_sock");
}

// Connects a raw client, writes bytes and closes.  The server may cut an
// oversized message short, so the write itself is not checked.
void sendRaw(const QString& path, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(bytes);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
}

// A shell script child; it is started without arguments, as every helper is.
QString writeChild(const QByteArray& body) {
    static int count = 0;
    const QString path = testsupport::scratchRoot() + QStringLiteral("/child%1.sh").arg(++count);
    EXPECT_TRUE(testsupport::writeScript(path, body));
    return path;
}

// What a JSON-lines child gave, in the order it came: "n=…" per object,
// "end …" for its end.  Warnings apart: they come per read, before its lines.
struct ChildRecord {
    QStringList events;
    QStringList warnings;

    explicit ChildRecord(JsonLinesProcess& child) {
        QObject::connect(&child, &JsonLinesProcess::objectReceived, [this](const QJsonObject& o) {
            events << QStringLiteral("n=") + QString::number(o.value("n").toInt());
        });
        QObject::connect(&child, &JsonLinesProcess::warning,
                         [this](const QString& text) { warnings << text; });
        QObject::connect(&child, &JsonLinesProcess::finished,
                         [this](int exitCode, QProcess::ExitStatus status) {
                             events << QStringLiteral("end %1%2")
                                           .arg(exitCode)
                                           .arg(status == QProcess::CrashExit ? " crashed" : "");
                         });
        QObject::connect(&child, &JsonLinesProcess::failedToStart,
                         [this](const QString&) { events << QStringLiteral("failed to start"); });
    }
    bool ended() const { return !events.isEmpty() && !events.last().startsWith("n="); }
};

} // namespace

struct TitleBarCase {
    QStringList arguments;
    bool titleBar;
    qint64 windowId;
    qint64 extra;
};

TEST(TitleBarMode, RecognisesOnlyAnIntegerIdentifier) {
    const QString t = TitleBarMode::kArgument;
    const QList<TitleBarCase> cases = {
        {{t, "7"}, true, 7, 0},        {{t, "7", "3"}, true, 7, 3}, {{t, "12", "y"}, true, 12, 0},
        {{t, "x"}, false, 0, 0},       {{t, ""}, false, 0, 0},      {{t}, false, 0, 0},
        {{"other", "7"}, false, 0, 0}, {{}, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto mode = TitleBarMode::fromArguments(c.arguments);
        EXPECT_EQ(mode.has_value(), c.titleBar) << c.arguments.join(' ').toStdString();
        if (mode && c.titleBar) {
            EXPECT_EQ(mode->windowId, c.windowId);
            EXPECT_EQ(mode->extra, c.extra);
        }
    }
}

TEST(SingleInstanceGuard, MessageFormatIsAJsonArrayOfStrings) {
    const QStringList args = {"--flag", "Grüße", "a \"quoted\" word"};
    const QByteArray bytes = SingleInstanceGuard::encodeArguments(args);
    EXPECT_TRUE(bytes.startsWith('['));
    QString error;
    EXPECT_EQ(SingleInstanceGuard::decodeArguments(bytes, &error), args);

    for (const QByteArray& bad : {QByteArray("{not json"), QByteArray(R"({"a":"b"})"),
                                  QByteArray(R"(["a", 3])"), QByteArray("")}) {
        error.clear();
        EXPECT_FALSE(SingleInstanceGuard::decodeArguments(bad, &error)) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(SingleInstanceGuard::decodeArguments("[]", &error), QStringList());
}

TEST(SingleInstanceGuard, SecondGuardHandsItsArgumentsToTheFirst) {
    SingleInstanceGuard first(socketPath());
    ASSERT_TRUE(decide(first));
    EXPECT_TRUE(first.isListening());
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);

    // The socket is for this user only.
    const QFileInfo info(socketPath());
    ASSERT_TRUE(info.exists());
    EXPECT_FALSE(info.permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));

    SingleInstanceGuard second(socketPath());
    EXPECT_FALSE(decide(second, {"--open", "ü"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList({"--open", "ü"}));
}

TEST(SingleInstanceGuard, StaleSocketFileIsTakenOver) {
    // A socket file nobody listens on, as a crashed instance leaves it.
    const QByteArray path = socketPath().toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(socketPath()));

    SingleInstanceGuard guard(socketPath());
    ASSERT_TRUE(decide(guard));
    EXPECT_TRUE(guard.isListening());
    QSignalSpy received(&guard, &SingleInstanceGuard::argumentsReceived);
    SingleInstanceGuard later(socketPath());
    EXPECT_FALSE(decide(later, {"x"}));
    EXPECT_TRUE(testsupport::waitUntil([&] { return received.size() == 1; }));
}

TEST(SingleInstanceGuard, InvalidMessagesAreDropped) {
    SingleInstanceGuard guard(socketPath());
    ASSERT_TRUE(decide(guard));
    QSignalSpy received(&guard, &SingleInstanceGuard::argumentsReceived);
    QSignalSpy rejected(&guard, &SingleInstanceGuard::messageRejected);

    sendRaw(socketPath(), "{not json");
    sendRaw(socketPath(), R"(["ok", 1])");
    sendRaw(socketPath(), QByteArray(InstanceMessageReader::kMaxMessageBytes + 10, '['));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rejected.size() == 3; }));
    // A valid message after the bad ones still gets through.
    sendRaw(socketPath(), R"(["fine"])");
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList({"fine"}));
    EXPECT_EQ(rejected.size(), 3);
}

TEST(SingleInstanceGuard, PeerOfAnotherUserIsRejected) {
    // Pretend we run as another user, so our own connection is foreign.
    SingleInstanceGuard guard(socketPath(), ::geteuid() + 1);
    ASSERT_TRUE(decide(guard));
    QSignalSpy received(&guard, &SingleInstanceGuard::argumentsReceived);
    QSignalSpy rejected(&guard, &SingleInstanceGuard::messageRejected);
    sendRaw(socketPath(), R"(["a"])");
    ASSERT_TRUE(testsupport::waitUntil([&] { return rejected.size() == 1; }));
    EXPECT_EQ(rejected.at(0).at(0).toString(), QStringLiteral("peer of another user"));
    // A second message, sent after, is refused in turn: the first was not taken.
    sendRaw(socketPath(), R"(["b"])");
    ASSERT_TRUE(testsupport::waitUntil([&] { return rejected.size() == 2; }));
    EXPECT_EQ(received.size(), 0);
}

TEST(SingleInstanceGuard, ASecondStartGivesNothingToAServerOfAnotherUser) {
    SingleInstanceGuard first(socketPath());
    ASSERT_TRUE(decide(first));
    QSignalSpy received(&first, &SingleInstanceGuard::argumentsReceived);
    QSignalSpy rejected(&first, &SingleInstanceGuard::messageRejected);

    // The listener runs as we do: to a guard that expects another user, it
    // is a stranger's.  That guard goes on alone, without hand-overs.
    SingleInstanceGuard second(socketPath(), ::geteuid() + 1);
    EXPECT_TRUE(decide(second, {"--not-for-strangers"}));
    EXPECT_FALSE(second.isListening());
    // The first saw a connection end with nothing in it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return rejected.size() == 1; }, 10000));
    EXPECT_EQ(received.size(), 0);
}

TEST(SingleInstanceGuard, ASocketFolderOpenToOthersIsNotUsed) {
    const QString open = testsupport::scratchRoot() + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_TRUE(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::WriteOther |
                                                QFile::ExeOther));
    SingleInstanceGuard guard(open + QStringLiteral("/guard_sock"));
    EXPECT_TRUE(decide(guard));
    EXPECT_FALSE(guard.isListening());
    EXPECT_FALSE(QFileInfo::exists(guard.serverPath()));
    EXPECT_FALSE(QFileInfo::exists(guard.serverPath() + QStringLiteral(".lock")));
}

TEST(SignalWatcher, DeliversSignalsThroughTheEventLoop) {
    ASSERT_TRUE(SignalWatcher::installHandlers({SIGTERM, SIGINT}));
    // Raised before any watcher exists: waits in the pipe.
    ::raise(SIGINT);
    SignalWatcher watcher;
    QSignalSpy spy(&watcher, &SignalWatcher::signalReceived);
    ASSERT_TRUE(testsupport::waitUntil([&] { return spy.size() == 1; }));
    ::raise(SIGTERM);
    ASSERT_TRUE(testsupport::waitUntil([&] { return spy.size() == 2; }));
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGINT);
    EXPECT_EQ(spy.at(1).at(0).toInt(), SIGTERM);
}

// Lines cut from a byte stream however it arrives; a line past the limit is
// dropped whole, and the next line is read again.  The drop is placed among
// the lines where the dropped one stood.
TEST(JsonLines, LineSplitterCutsLinesAndDropsOverlongOnes) {
    struct Case {
        const char* name;
        QList<QByteArray> feeds;
        QList<QByteArray> lines;
        qsizetype droppedAt; // how many lines came before the drop; -1: none
    };
    const QList<Case> cases = {
        {"two in one", {"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}, -1},
        {"split at every part", {"{\"a\"", ":1", "}\n{", "}\n"}, {"{\"a\":1}", "{}"}, -1},
        {"blank lines skipped", {"\n  \n{}\n"}, {"{}"}, -1},
        {"unfinished kept", {"{\"a\":1}\n{\"b\""}, {"{\"a\":1}"}, -1},
        {"overlong dropped", {QByteArray(20, 'x'), QByteArray(20, 'y') + "\n{}\n"}, {"{}"}, 0},
        {"overlong in one feed", {QByteArray(40, 'z') + "\n{\"c\":3}\n"}, {"{\"c\":3}"}, 0},
        {"overlong between two",
         {"{\"a\":1}\n" + QByteArray(40, 'z') + "\n{\"c\":3}\n"},
         {"{\"a\":1}", "{\"c\":3}"},
         1},
        {"overlong after a feed", {"{}\n", "{}\n" + QByteArray(40, 'z')}, {"{}", "{}"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jsonlines::LineSplitter splitter(32);
        QList<QByteArray> lines;
        qsizetype droppedAt = -1;
        for (const QByteArray& feed : c.feeds) {
            const QList<QByteArray> fed = splitter.feed(feed);
            EXPECT_EQ(splitter.overflowed(), splitter.overflowedAt() >= 0);
            if (splitter.overflowedAt() >= 0 && droppedAt < 0)
                droppedAt = lines.size() + splitter.overflowedAt();
            lines += fed;
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(droppedAt, c.droppedAt);
    }
    EXPECT_EQ(jsonlines::decode("{\"a\":[1]}")->value("a").toArray().size(), 1);
    EXPECT_FALSE(jsonlines::decode("[1]"));
    EXPECT_FALSE(jsonlines::decode("{nope"));
    EXPECT_EQ(jsonlines::encode(QJsonObject{{"a", 1}}), "{\"a\":1}\n");
}

// The child's lines cut across its writes come whole, in order, and its end
// after all it wrote.  Each write waits for the program to have read the one
// before, so the cuts fall where the script puts them.
TEST(JsonLinesProcess, LinesCutAcrossWritesComeWholeBeforeTheEnd) {
    JsonLinesProcess child(QStringLiteral("test child"), 64);
    ChildRecord record(child);
    QSignalSpy reads(child.process(), &QProcess::readyReadStandardOutput);
    child.start(writeChild("printf '{\"n\":'\n"
                           "read go\n"
                           "printf '1}\\n\\n{\"n\":2}\\n{\"n\"'\n"
                           "read go\n"
                           "printf ':3}\\n{\"n\":4}\\n'\n"
                           "exit 3\n"));
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return reads.size() >= i; }));
        child.send(QJsonObject{{"go", i}});
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return record.ended(); }));
    EXPECT_EQ(record.events, QStringList({"n=1", "n=2", "n=3", "n=4", "end 3"}));
    EXPECT_TRUE(record.warnings.isEmpty()) << record.warnings.join('\n').toStdString();
}

// An unreadable line and an overlong one are each named in a warning after
// the child; the lines around them still come.  Its stderr is not read.
TEST(JsonLinesProcess, UnreadableAndOverlongLinesAreWarnedAboutAndSkipped) {
    JsonLinesProcess child(QStringLiteral("test child"), 64);
    ChildRecord record(child);
    child.start(writeChild("echo 'test child: its diagnostics go to stderr' >&2\n"
                           "printf '{\"n\":1}\\nnot json\\n[2]\\n{\"n\":2}\\n'\n"
                           "head -c 100 /dev/zero | tr '\\0' x\n"
                           "printf '\\n{\"n\":3}\\n'\n"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return record.ended(); }));
    EXPECT_EQ(record.events, QStringList({"n=1", "n=2", "n=3", "end 0"}));
    QStringList warnings = record.warnings;
    warnings.sort();
    EXPECT_EQ(warnings, QStringList({"test child wrote an overlong line; dropped",
                                     "unreadable line from the test child",
                                     "unreadable line from the test child"}));
}

// A child killed, or one that never ran, is reported as such.
TEST(JsonLinesProcess, AKilledChildAndOneThatCannotStartAreReported) {
    JsonLinesProcess killed(QStringLiteral("test child"), 64);
    ChildRecord killedRecord(killed);
    killed.start(writeChild("echo '{\"n\":1}'\nread never\n"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return killedRecord.events.size() == 1; }));
    killed.process()->kill();
    ASSERT_TRUE(testsupport::waitUntil([&] { return killedRecord.ended(); }));
    EXPECT_EQ(killedRecord.events, QStringList({"n=1", "end 9 crashed"}));

    JsonLinesProcess missing(QStringLiteral("test child"), 64);
    ChildRecord missingRecord(missing);
    missing.start(testsupport::scratchRoot() + QStringLiteral("/no-such-child"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return missingRecord.ended(); }));
    EXPECT_EQ(missingRecord.events, QStringList({"failed to start"}));
    // Nothing to write to: no effect, no complaint.
    missing.send(QJsonObject{{"n", 1}});
}

// A receiver may delete the child's object on any object it hears, as a gRPC
// server's last owner does once the host says it stopped: the rest of that
// read is dropped.
TEST(JsonLinesProcess, AReceiverMayDeleteItOnAnObject) {
    auto* child = new JsonLinesProcess(QStringLiteral("test child"), 64);
    QPointer<JsonLinesProcess> alive(child);
    int objects = 0;
    QObject::connect(child, &JsonLinesProcess::objectReceived, [&] {
        ++objects;
        child->process()->kill();
        child->process()->waitForFinished();
        delete child;
    });
    child->start(writeChild("printf '{\"n\":1}\\n{\"n\":2}\\nnot json\\n'\nread never\n"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(objects, 1);
}
