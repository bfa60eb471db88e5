// The built program as real processes: single instance, signals, title-bar
// mode and what a start stores.
#include "core/Paths.h"
#include "core/PathsOptions.h"
#include "core/log/LogUtil.h"
#include "core/storage/AppGlobalData.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "tests/support/ServiceSocket.h"
#include "tests/support/TestSupport.h"
#include "tests/tunnel/TestChatClient.h"
#include "tools/cloud-sim/src/CloudSimulator.h"
#include "tools/cloud-sim/src/SimCrypto.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <cctype>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {

// Bounds for a failing run only: a loaded machine may take long to start a
// program, and a passing run never waits them out.
constexpr int kReadyMs = 30000;
constexpr int kExitMs = 15000;

// A private XDG tree; this test process uses it too, so StorageTool seeds and
// reads the very files the program uses.
class AppEnv {
public:
    AppEnv() {
        const QString base = testsupport::scratchRoot() + QStringLiteral("/xdg");
        for (const char* sub : {"data", "run", "tmp", "config", "cache"})
            Paths::ensureDir(base + QLatin1Char('/') + QLatin1String(sub));
        env_ = QProcessEnvironment::systemEnvironment();
        const QList<std::pair<const char*, const char*>> vars = {{"XDG_DATA_HOME", "data"},
                                                                 {"XDG_RUNTIME_DIR", "run"},
                                                                 {"TMPDIR", "tmp"},
                                                                 {"XDG_CONFIG_HOME", "config"},
                                                                 {"XDG_CACHE_HOME", "cache"}};
        for (const auto& [name, sub] : vars) {
            const QString value = base + QLatin1Char('/') + QLatin1String(sub);
            env_.insert(QLatin1String(name), value);
            qputenv(name, value.toLocal8Bit());
        }
        env_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        runtime_ = base + QStringLiteral("/run");
        // The platform's places, under the variables above.
        PathsOptions::install({.helperProgramDir = PathsOptions::current().helperProgramDir});
        appData_ = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }

    const QProcessEnvironment& env() const { return env_; }
    QString appData() const { return appData_; }
    QString dataFile(const QString& name) const {
        return appData_ + QStringLiteral("/Data/") + name + QStringLiteral(".dat");
    }
    QString socketPath() const { return runtime_ + QStringLiteral("/Tessaro_INSTANCE"); }
    QString runtime() const { return runtime_; }
    QByteArray log() const {
        return testsupport::readFile(appData_ + QStringLiteral("/log/") + LogUtil::kLogFileName);
    }

    // A signed-in user who chose to remember the password.
    void seedSignedIn(const QString& token = QStringLiteral("cloud-token-1")) {
        StorageTool::init();
        ASSERT_TRUE(AppGlobalData::updateCloudToken(token));
        ASSERT_TRUE(StorageTool::saveCloudPwd(QStringLiteral("pass-word-1")));
        ASSERT_TRUE(StorageTool::saveCloudUsername(QStringLiteral("alice")));
        ASSERT_TRUE(SpUtil::getInstance().putString(StorageTool::kUserInfo,
                                                    QStringLiteral(R"({"id":"7"})")));
        ASSERT_TRUE(StorageTool::saveDeviceToken(QStringLiteral("device-token-1")));
    }

private:
    QProcessEnvironment env_;
    QString appData_;
    QString runtime_;
};

// One run of the program; killed when the test leaves it behind.
class Program {
public:
    explicit Program(const AppEnv& env) : Program(env.env()) {}
    // `ownGroup`: in a process group of its own, as a shell starts a job.
    explicit Program(const QProcessEnvironment& env, bool ownGroup = false)
        : process_(std::make_unique<QProcess>()) {
        process_->setProcessEnvironment(env);
        if (ownGroup)
            process_->setChildProcessModifier([] { ::setpgid(0, 0); });
        QObject::connect(process_.get(), &QProcess::readyReadStandardOutput,
                         [this] { out_ += process_->readAllStandardOutput(); });
    }
    ~Program() {
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }

    bool start(const QStringList& arguments,
               const QString& program = testsupport::binPath(QStringLiteral("tessaro"))) {
        process_->start(program, arguments);
        return process_->waitForStarted(5000);
    }
    void write(const QByteArray& data) { process_->write(data); }
    bool waitForOutput(const QByteArray& text, int ms = kReadyMs) {
        return testsupport::waitUntil([&] { return out_.contains(text); }, ms);
    }
    bool waitForExit(int ms = kExitMs) {
        return testsupport::waitUntil([&] { return process_->state() == QProcess::NotRunning; },
                                      ms);
    }
    bool running() const { return process_->state() != QProcess::NotRunning; }
    void sendSignal(int signalNumber) { ::kill(pid_t(process_->processId()), signalNumber); }
    // To every process of its group (Ctrl+C in its terminal).
    void signalGroup(int signalNumber) { ::kill(-pid_t(process_->processId()), signalNumber); }
    qint64 pid() const { return process_->processId(); }
    // Exit code 0 of a process that ended normally.
    bool endedCleanly() const {
        return process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
    }
    QByteArray output() const { return out_; }
    QByteArray errors() const { return process_->readAllStandardError(); }

private:
    std::unique_ptr<QProcess> process_;
    QByteArray out_;
};

// Whether a process has the web engine mapped, or a GL driver (the GL
// dispatch stubs Qt's GUI library links are no driver).
bool mapsLibrary(qint64 pid, const char* name) {
    return testsupport::readFile(QStringLiteral("/proc/%1/maps").arg(pid)).contains(name);
}
bool mapsBrowser(qint64 pid) {
    return mapsLibrary(pid, "libQt6WebEngineCore");
}
bool mapsGlDriver(qint64 pid) {
    const QByteArray maps = testsupport::readFile(QStringLiteral("/proc/%1/maps").arg(pid));
    for (const char* driver : {"libGLX_mesa", "libEGL_mesa", "libgallium", "_dri.so", "libLLVM"})
        if (maps.contains(driver))
            return true;
    return false;
}

// Identity of a file: inode and change time (an inode may be reused at once).
std::pair<ino_t, qint64> identityOf(const QString& path) {
    struct stat st = {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return {0, 0};
    return {st.st_ino, qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// The installed desktop entry's command line: its program and its arguments
// as a launcher gives them when it opens no file or address.
QStringList desktopEntryCommand() {
    const QString entry = QString::fromUtf8(testsupport::readFile(
        QStringLiteral(TESSARO_SOURCE_DIR "/packaging/com.veltrix.Tessaro.desktop")));
    QStringList command;
    for (const QString& line : entry.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Exec=")))
            command = line.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command.removeIf(
        [](const QString& word) { return word.size() == 2 && word.startsWith(QLatin1Char('%')); });
    return command;
}

bool waitForListening(const AppEnv& env) {
    return testsupport::waitUntil([&] { return QFileInfo::exists(env.socketPath()); }, kReadyMs);
}

} // namespace

TEST(AppProcess, SecondStartHandsOverAndEnds) {
    AppEnv env;
    Program first(env);
    ASSERT_TRUE(first.start({}));
    ASSERT_TRUE(waitForListening(env)) << first.errors().toStdString();

    Program second(env);
    ASSERT_TRUE(second.start({QStringLiteral("--again")}));
    ASSERT_TRUE(second.waitForExit(kReadyMs));
    EXPECT_TRUE(second.endedCleanly());
    EXPECT_TRUE(second.output().contains("args-----[--again]"));

    EXPECT_TRUE(first.waitForOutput("instance hand-over received"));
    EXPECT_TRUE(first.running());

    first.sendSignal(SIGTERM);
    ASSERT_TRUE(first.waitForExit());
    EXPECT_TRUE(first.endedCleanly());
}

TEST(AppProcess, SecondLaunchFromTheDesktopEntryBringsTheFirstUp) {
    QStringList command = desktopEntryCommand();
    ASSERT_FALSE(command.isEmpty());
    EXPECT_EQ(command.takeFirst(), QStringLiteral("tessaro"));
    AppEnv env;
    Program first(env);
    ASSERT_TRUE(first.start(command));
    ASSERT_TRUE(waitForListening(env)) << first.errors().toStdString();
    Program second(env);
    ASSERT_TRUE(second.start(command));
    ASSERT_TRUE(second.waitForExit(kReadyMs));
    EXPECT_TRUE(second.endedCleanly());
    EXPECT_TRUE(first.waitForOutput("instance hand-over received"));
    EXPECT_TRUE(first.running());
    first.sendSignal(SIGTERM);
    ASSERT_TRUE(first.waitForExit());
}

TEST(AppProcess, SocketLeftByAKilledInstanceIsTakenOver) {
    AppEnv env;
    {
        Program crashed(env);
        ASSERT_TRUE(crashed.start({}));
        ASSERT_TRUE(waitForListening(env));
        crashed.sendSignal(SIGKILL);
        ASSERT_TRUE(crashed.waitForExit());
    }
    const auto stale = identityOf(env.socketPath());
    ASSERT_NE(stale.first, 0u); // left behind, nobody listening

    Program first(env);
    ASSERT_TRUE(first.start({}));
    // Listening means a new socket file in the old one's place.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const auto now = identityOf(env.socketPath());
            return now.first != 0 && now != stale;
        },
        kReadyMs))
        << first.errors().toStdString();
    Program second(env);
    ASSERT_TRUE(second.start({}));
    ASSERT_TRUE(second.waitForExit(kReadyMs));
    EXPECT_TRUE(second.endedCleanly());
    EXPECT_TRUE(first.waitForOutput("instance hand-over received")) << first.errors().toStdString();
    EXPECT_TRUE(first.running());
}

class AppSignal : public ::testing::TestWithParam<int> {};

TEST_P(AppSignal, SignsOutLocallyAndExitsZero) {
    AppEnv env;
    env.seedSignedIn();
    ASSERT_TRUE(QFileInfo::exists(env.dataFile(StorageTool::kCloudToken)));

    Program app(env);
    ASSERT_TRUE(app.start({}));
    ASSERT_TRUE(waitForListening(env)) << app.errors().toStdString();
    app.sendSignal(GetParam());
    ASSERT_TRUE(app.waitForExit());
    EXPECT_TRUE(app.endedCleanly()) << app.errors().toStdString();

    EXPECT_FALSE(QFileInfo::exists(env.dataFile(StorageTool::kCloudToken)));
    EXPECT_TRUE(QFileInfo::exists(env.dataFile(StorageTool::kCloudPwd)));
    EXPECT_TRUE(QFileInfo::exists(env.dataFile(StorageTool::kCloudUsername)));
    const SpUtil onDisk;
    EXPECT_FALSE(onDisk.getString(StorageTool::kUserInfo));
    EXPECT_FALSE(onDisk.getString(StorageTool::kDeviceToken));
    EXPECT_TRUE(env.log().contains("-------- handleAppExit ---------"));
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, AppSignal, ::testing::Values(SIGTERM, SIGINT));

TEST(AppProcess, TitleBarArgumentsEndTheProcessAndCreateNothing) {
    AppEnv env;
    Program app(env);
    ASSERT_TRUE(app.start({QStringLiteral("web_view_title_bar"), QStringLiteral("7")}));
    ASSERT_TRUE(app.waitForExit(kReadyMs));
    EXPECT_TRUE(app.endedCleanly());
    EXPECT_TRUE(app.output().contains("args-----[web_view_title_bar, 7]"));
    EXPECT_FALSE(QFileInfo::exists(env.appData()));
    EXPECT_TRUE(
        QDir(env.runtime()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System));
}

TEST(AppProcess, TitleBarWordWithoutAnIdentifierStartsNormally) {
    AppEnv env;
    Program app(env);
    ASSERT_TRUE(app.start({QStringLiteral("web_view_title_bar"), QStringLiteral("x")}));
    ASSERT_TRUE(waitForListening(env)) << app.output().toStdString();
    EXPECT_TRUE(QFileInfo(env.appData() + QStringLiteral("/Data")).isDir());
    EXPECT_TRUE(app.running());
    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForExit());
    EXPECT_TRUE(app.endedCleanly());
}

TEST(AppProcess, EveryStartStoresChannelFour) {
    AppEnv env;
    StorageTool::init();
    ASSERT_TRUE(StorageTool::saveChannelTypeIndex(1));

    Program app(env);
    ASSERT_TRUE(app.start({}));
    EXPECT_TRUE(testsupport::waitUntil(
        [] { return SpUtil().getInt(StorageTool::kChannelType) == 4; }, kReadyMs));
    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForExit());
    EXPECT_TRUE(app.endedCleanly());
}

// --- the exit with a console open ----------------------------------------------

namespace {

// In the tunnel service's place: answers as the service does and notes
// "start", "stop" and, when its input ends, "eof"; it keeps its start command
// (the gRPC port and secret) in marker.start and the time of its stop (ns
// since the epoch) in marker.stopped.
QString notingTunnelService(const QString& marker) {
    const QString path = testsupport::scratchRoot() + QStringLiteral("/noting-tunnel-service");
    const QByteArray note = "'" + marker.toLocal8Bit() + "'";
    const QByteArray startNote = "'" + marker.toLocal8Bit() + ".start'";
    const QByteArray stopTime = "'" + marker.toLocal8Bit() + ".stopped'";
    const QByteArray script = "read line\n"
                              "printf '%s\\n' \"$line\" > " +
                              startNote +
                              "\n"
                              "echo start >> " +
                              note +
                              "\n"
                              "echo '{\"event\":\"stage\",\"stage\":\"connecting\"}'\n"
                              "echo '{\"event\":\"stage\",\"stage\":\"connected\"}'\n"
                              "echo '{\"event\":\"result\",\"op\":\"start\",\"ok\":true}'\n"
                              "while read line; do\n"
                              "  case \"$line\" in *'\"stop\"'*)\n"
                              "    date +%s%N > " +
                              stopTime +
                              "\n"
                              "    echo stop >> " +
                              note +
                              "\n"
                              "    echo '{\"event\":\"stage\",\"stage\":\"disconnected\"}'\n"
                              "    echo '{\"event\":\"result\",\"op\":\"stop\",\"ok\":true}';;\n"
                              "  esac\n"
                              "done\n"
                              "echo eof >> " +
                              note + "\n";
    EXPECT_TRUE(testsupport::writeScript(path, script));
    return path;
}

QJsonArray requestsTo(const cloudsim::CloudSimulator& sim, const QString& path) {
    QJsonArray out;
    for (const QJsonValue& entry : sim.requestLog())
        if (entry.toObject().value("path").toString() == path)
            out.append(entry);
    return out;
}

// The probe with a console on device 20001, signed in as a session the
// simulator knows, the tunnel-service stand-in noting into `marker`.
class ConsoleRun {
public:
    // `helpers`: a folder with a stand-in gRPC host; `ownGroup`: see Program.
    void start(const QString& helpers = {}, bool ownGroup = false) {
        cloudsim::SimOptions options;
        options.port = 0;
        options.echo = false;
        ASSERT_TRUE(sim.start(options).ok);
        const QString token = QStringLiteral("exit-test-session-token");
        const cloudsim::Account* demo = sim.store().accountByUsername(QStringLiteral("demo"));
        ASSERT_TRUE(demo);
        sim.store().sessions.insert(
            cloudsim::sha256Hex(token.toLatin1()),
            cloudsim::Session{demo->id, QString(), QDateTime::currentMSecsSinceEpoch()});
        env.seedSignedIn(token);

        QFile::remove(marker);
        QProcessEnvironment processEnv = env.env();
        processEnv.insert(QStringLiteral("TESSARO_PROBE_CLOUD"), sim.baseUrl());
        ASSERT_TRUE(tunnelService.start({notingTunnelService(marker)}))
            << tunnelService.error().toStdString();
        processEnv.insert(QStringLiteral("TESSARO_PROBE_TUNNEL_SERVICE"), tunnelService.path());
        if (!helpers.isEmpty())
            processEnv.insert(QStringLiteral("TESSARO_PROBE_HELPERS"), helpers);
        app = std::make_unique<Program>(processEnv, ownGroup);
        ASSERT_TRUE(
            app->start({}, testsupport::binPath(QStringLiteral("tessaro_console_exit_probe"))));
        ASSERT_TRUE(app->waitForOutput("probe: console open", 60000))
            << app->output().constData() << app->errors().constData();
    }
    void waitForTunnel() {
        ASSERT_TRUE(app->waitForOutput("probe: tunnel up", 60000)) << app->output().constData();
    }
    // Quit (0) through the window, or a signal to the program.
    void end(int how) {
        if (how == 0)
            app->write("quit\n");
        else
            app->sendSignal(how);
    }
    QJsonArray disconnects() const {
        return requestsTo(sim, QStringLiteral("/sdwan/m-kvm/network/disconnect"));
    }

    AppEnv env;
    cloudsim::CloudSimulator sim;
    const QString marker = testsupport::scratchRoot() + QStringLiteral("/tunnel-notes");
    // As systemd runs the tunnel service: one stand-in for each connection.
    testsupport::ServiceSocket tunnelService;
    std::unique_ptr<Program> app;
};

std::string exitName(int how) {
    return how == 0 ? "Quit" : how == SIGTERM ? "Sigterm" : "Sigint";
}

bool processGone(qint64 pid) {
    return testsupport::waitUntil(
        [&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, 10000);
}

} // namespace

// Quit, SIGTERM and SIGINT while a console is connecting, through the
// program's own exit path: the console closes, the tunnel goes down, the
// network goes back to the cloud while the token still holds, the stored
// sign-in goes, and the process ends with code 0.
class ConsoleExit : public ::testing::TestWithParam<int> {};

TEST_P(ConsoleExit, ClosesTheConsoleAndGivesTheNetworkBackBeforeSigningOut) {
    ConsoleRun run;
    ASSERT_NO_FATAL_FAILURE(run.start());
    ASSERT_NO_FATAL_FAILURE(run.waitForTunnel());
    Program& app = *run.app;
    AppEnv& env = run.env;
    cloudsim::CloudSimulator& sim = run.sim;
    const QString& marker = run.marker;
    ASSERT_EQ(sim.networks().size(), 1);
    // The console runs in a child of its own; the program carries no browser
    // engine and no GL stack.
    const QList<qint64> consoles = testsupport::childrenNamed(app.pid(), "tessaro-console");
    ASSERT_EQ(consoles.size(), 1);
    EXPECT_TRUE(mapsBrowser(consoles.first()));
    EXPECT_FALSE(mapsBrowser(app.pid()));
    EXPECT_FALSE(mapsGlDriver(app.pid()));
    // So does the local gRPC server while the tunnel is up: the program
    // carries no gRPC code.
    const QList<qint64> rpcHosts = testsupport::childrenNamed(app.pid(), "tessaro-rpc-hos");
    ASSERT_EQ(rpcHosts.size(), 1);
    EXPECT_TRUE(mapsLibrary(rpcHosts.first(), "libgrpc"));
    EXPECT_FALSE(mapsLibrary(app.pid(), "libgrpc"));
    EXPECT_FALSE(mapsLibrary(app.pid(), "libprotobuf"));
    const QString networkId = sim.networks().first().networkId;

    run.end(GetParam());
    ASSERT_TRUE(app.waitForExit(30000)) << app.output().constData();
    EXPECT_TRUE(app.endedCleanly()) << app.errors().constData();
    EXPECT_TRUE(app.output().contains("probe: windows at exit 0")) << app.output().constData();
    // The console process ended with it.
    EXPECT_TRUE(processGone(consoles.first()));

    // The tunnel was stopped, not merely left to its end of input.
    EXPECT_TRUE(testsupport::readFile(marker).startsWith("start\nstop\n"))
        << testsupport::readFile(marker).constData();
    const QJsonArray disconnects = run.disconnects();
    ASSERT_EQ(disconnects.size(), 1);
    EXPECT_EQ(disconnects.first().toObject().value("code").toInt(-1), 0);
    EXPECT_TRUE(disconnects.first().toObject().value("body").toString().contains(networkId));
    EXPECT_TRUE(sim.networks().isEmpty());

    EXPECT_FALSE(QFileInfo::exists(env.dataFile(StorageTool::kCloudToken)));
    EXPECT_TRUE(QFileInfo::exists(env.dataFile(StorageTool::kCloudPwd)));
    const SpUtil onDisk;
    EXPECT_FALSE(onDisk.getString(StorageTool::kUserInfo));
    EXPECT_FALSE(onDisk.getString(StorageTool::kDeviceToken));
}

INSTANTIATE_TEST_SUITE_P(QuitTermInt, ConsoleExit, ::testing::Values(0, SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return exitName(info.param);
                         });

namespace {

// A gRPC host in the program's place, in a folder of its own.
QString standInHost(const QByteArray& body) {
    const QString dir = testsupport::scratchRoot() + QStringLiteral("/helpers");
    Paths::ensureDir(dir);
    EXPECT_TRUE(testsupport::writeScript(dir + QStringLiteral("/tessaro-rpc-host"), body));
    // The other helpers are the build's own.
    const QString console = dir + QStringLiteral("/tessaro-console");
    QFile::remove(console);
    EXPECT_TRUE(QFile::link(testsupport::binPath(QStringLiteral("tessaro-console")), console));
    return dir;
}

struct SilentHelperCase {
    int how;
    // Answers its start, then reads nothing more; else never answers at all.
    bool answersThenStopsReading;
};
void PrintTo(const SilentHelperCase& c, std::ostream* out) {
    *out << exitName(c.how)
         << (c.answersThenStopsReading ? ", host stops reading" : ", host silent");
}

} // namespace

// A gRPC host that lives but never answers its start (the tunnel start waits
// on it), or answers and then stops reading (its stop is never heard): Quit,
// SIGTERM and SIGINT still end the program with code 0 within a few seconds,
// the network goes back to the cloud, and the host is ended.
class ConsoleExitWithASilentHost : public ::testing::TestWithParam<SilentHelperCase> {};

TEST_P(ConsoleExitWithASilentHost, EndsWithinAFewSeconds) {
    const SilentHelperCase c = GetParam();
    ConsoleRun run;
    ASSERT_NO_FATAL_FAILURE(run.start(standInHost(
        c.answersThenStopsReading ? QByteArray("read line\n"
                                               "echo '{\"event\":\"started\",\"port\":4242}'\n"
                                               "exec sleep 100000\n")
                                  : QByteArray("while read line; do :; done\n"))));
    Program& app = *run.app;
    const QByteArray hostName = c.answersThenStopsReading ? "sleep" : "tessaro-rpc-hos";
    if (c.answersThenStopsReading) {
        ASSERT_NO_FATAL_FAILURE(run.waitForTunnel());
    }
    QList<qint64> hosts;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !(hosts = testsupport::childrenNamed(app.pid(), hostName)).isEmpty(); },
        60000));
    // The cloud has handed out the network the exit gives back.
    ASSERT_TRUE(testsupport::waitUntil([&] { return run.sim.networks().size() == 1; }, 60000));

    QElapsedTimer sinceEnd;
    sinceEnd.start();
    run.end(c.how);
    ASSERT_TRUE(app.waitForExit(30000)) << app.output().constData();
    // Well within the host's own limit of 10 s.
    EXPECT_LT(sinceEnd.elapsed(), 8000);
    EXPECT_TRUE(app.endedCleanly()) << app.errors().constData();
    EXPECT_TRUE(processGone(hosts.first()));
    EXPECT_EQ(run.disconnects().size(), 1);
    EXPECT_TRUE(run.sim.networks().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(run.env.dataFile(StorageTool::kCloudToken)));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ConsoleExitWithASilentHost,
    ::testing::Values(SilentHelperCase{0, false}, SilentHelperCase{SIGTERM, false},
                      SilentHelperCase{SIGINT, true}, SilentHelperCase{0, true}),
    [](const ::testing::TestParamInfo<SilentHelperCase>& info) {
        return exitName(info.param.how) +
               (info.param.answersThenStopsReading ? "HostStopsReading" : "HostNeverAnswers");
    });

// Ctrl+C in the program's terminal signals its whole process group.  The
// helpers are out of it, so the program ends them in its own order: the
// workers killed, the stop notice to the tunnel service's gRPC client, 200 ms,
// then the tunnel stopped; one disconnect for the one network; every helper
// gone and the exit code 0.
TEST(ConsoleExitOrder, SigintToTheWholeGroupEndsEverythingInOrder) {
    ConsoleRun run;
    ASSERT_NO_FATAL_FAILURE(run.start({}, /*ownGroup=*/true));
    ASSERT_NO_FATAL_FAILURE(run.waitForTunnel());
    Program& app = *run.app;
    // The tunnel service's own client of the gRPC service, with the port and
    // the secret the program gave the service.
    const QJsonObject startCommand =
        QJsonDocument::fromJson(testsupport::readFile(run.marker + QStringLiteral(".start")))
            .object();
    const int port = startCommand.value("grpcPort").toInt();
    ASSERT_GT(port, 0);
    TestChatClient client(port, startCommand.value("grpcSecret").toString().toLatin1());
    ASSERT_TRUE(testsupport::waitUntil([&] { return client.accepted(); }, 30000));
    const QList<qint64> helpers = testsupport::childrenNamed(app.pid(), "tessaro-console") +
                                  testsupport::childrenNamed(app.pid(), "tessaro-rpc-hos");
    ASSERT_EQ(helpers.size(), 2);

    app.signalGroup(SIGINT);
    ASSERT_TRUE(app.waitForExit(30000)) << app.output().constData();
    EXPECT_TRUE(app.endedCleanly()) << app.errors().constData();
    for (const qint64 pid : helpers)
        EXPECT_TRUE(processGone(pid)) << pid;

    // The stop notice reached the client from a host still serving ...
    std::optional<TestChatClient::Clock::time_point> notice;
    for (const auto& r : client.received())
        if (r.type == "stop_server")
            notice = r.at;
    ASSERT_TRUE(notice);
    // ... and the tunnel stop came 200 ms after it was sent.  The send is read from the
    // program's own stamp of it, taken before its wait began (the client's receipt lags on a
    // busy machine, which only made the gap look shorter); the stand-in notes the stop on
    // the wall clock.
    const QByteArray programLog = run.env.log();
    const qsizetype sentAt = programLog.indexOf("主动发送消息: \nI'm stop grpc server");
    ASSERT_GE(sentAt, 0) << programLog.constData();
    const qsizetype lineStart = programLog.lastIndexOf('\n', sentAt) + 1;
    const QDateTime sent = QDateTime::fromString(QString::fromUtf8(programLog.mid(lineStart, 23)),
                                                 QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    ASSERT_TRUE(sent.isValid()) << programLog.mid(lineStart, 40).constData();
    const QByteArray micros = programLog.mid(lineStart + 23, 3);
    const qint64 sentNs =
        sent.toMSecsSinceEpoch() * 1000000 +
        (std::isdigit(static_cast<unsigned char>(micros.at(0))) ? micros.toLongLong() * 1000 : 0);
    const qint64 stoppedNs =
        testsupport::readFile(run.marker + QStringLiteral(".stopped")).trimmed().toLongLong();
    ASSERT_GT(stoppedNs, 0);
    const qint64 gapMs = (stoppedNs - sentNs) / 1000000;
    EXPECT_GE(gapMs, 180);
    EXPECT_TRUE(testsupport::readFile(run.marker).startsWith("start\nstop\n"))
        << testsupport::readFile(run.marker).constData();
    // The program's own account of the same teardown, in that order.
    const QByteArray log = run.env.log();
    EXPECT_TRUE(testsupport::appearInOrder(
        log, {"--------- Disconnected start ----------", "--------- killIsolate() ----------",
              "主动发送消息: \nI'm stop grpc server", "--------- stopVpn() ----------"}))
        << log.constData();
    EXPECT_EQ(log.count("--------- Disconnected start ----------"), 1);

    EXPECT_EQ(run.disconnects().size(), 1);
    EXPECT_TRUE(run.sim.networks().isEmpty());
}
