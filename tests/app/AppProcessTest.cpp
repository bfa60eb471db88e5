// The built program as real processes: single instance, signals, title-bar
// mode and what a start stores.
#include "Paths.h"
#include "TestSupport.h"
#include "log/LogUtil.h"
#include "storage/AppGlobalData.h"
#include "storage/SpUtil.h"
#include "storage/StorageTool.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr int kReadyMs = 10000;
constexpr int kExitMs = 5000;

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
        Paths::clearRootForTesting();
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
    void seedSignedIn() {
        StorageTool::init();
        ASSERT_TRUE(AppGlobalData::updateCloudToken(QStringLiteral("cloud-token-1")));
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
    explicit Program(const AppEnv& env) : process_(std::make_unique<QProcess>()) {
        process_->setProcessEnvironment(env.env());
        QObject::connect(process_.get(), &QProcess::readyReadStandardOutput,
                         [this] { out_ += process_->readAllStandardOutput(); });
    }
    ~Program() {
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }

    bool start(const QStringList& arguments) {
        process_->start(testsupport::binPath(QStringLiteral("tessaro")), arguments);
        return process_->waitForStarted(5000);
    }
    bool waitForOutput(const QByteArray& text, int ms = kReadyMs) {
        return testsupport::waitUntil([&] { return out_.contains(text); }, ms);
    }
    bool waitForExit(int ms = kExitMs) {
        return testsupport::waitUntil([&] { return process_->state() == QProcess::NotRunning; },
                                      ms);
    }
    bool running() const { return process_->state() != QProcess::NotRunning; }
    void sendSignal(int signalNumber) { ::kill(pid_t(process_->processId()), signalNumber); }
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

// Identity of a file: inode and change time (an inode may be reused at once).
std::pair<ino_t, qint64> identityOf(const QString& path) {
    struct stat st = {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0)
        return {0, 0};
    return {st.st_ino, qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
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
    ASSERT_TRUE(second.waitForExit(4000));
    EXPECT_TRUE(second.endedCleanly());
    EXPECT_TRUE(second.output().contains("args-----[--again]"));

    EXPECT_TRUE(first.waitForOutput("instance hand-over received", 4000));
    EXPECT_TRUE(first.running());

    first.sendSignal(SIGTERM);
    ASSERT_TRUE(first.waitForExit());
    EXPECT_TRUE(first.endedCleanly());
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
    ASSERT_TRUE(second.waitForExit(4000));
    EXPECT_TRUE(second.endedCleanly());
    EXPECT_TRUE(first.waitForOutput("instance hand-over received", 4000))
        << first.errors().toStdString();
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
    SpUtil::getInstance().reloadForTesting();
    EXPECT_FALSE(SpUtil::getInstance().getString(StorageTool::kUserInfo));
    EXPECT_FALSE(SpUtil::getInstance().getString(StorageTool::kDeviceToken));
    EXPECT_TRUE(env.log().contains("-------- handleAppExit ---------"));
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, AppSignal, ::testing::Values(SIGTERM, SIGINT));

TEST(AppProcess, TitleBarArgumentsEndTheProcessAndCreateNothing) {
    AppEnv env;
    Program app(env);
    ASSERT_TRUE(app.start({QStringLiteral("web_view_title_bar"), QStringLiteral("7")}));
    ASSERT_TRUE(app.waitForExit(3000));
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
        [] {
            SpUtil::getInstance().reloadForTesting();
            return SpUtil::getInstance().getInt(StorageTool::kChannelType) == 4;
        },
        kReadyMs));
    app.sendSignal(SIGTERM);
    ASSERT_TRUE(app.waitForExit());
    EXPECT_TRUE(app.endedCleanly());
}
