// Figures for `make bench`, printed as "figure NAME: ..." lines and never
// asserted: the shell's start and idle memory next to a plain Qt Widgets
// window, the console's road in the device lab, and the log's size bound.
#include "base/ServiceHost.h"
#include "cloud/api/Tessaro.h"
#include "cloud/http/KvmDio.h"
#include "core/device/DesktopInfoSources.h"
#include "core/device/DesktopInfoUtil.h"
#include "core/process/SingleInstanceGuard.h"
#include "core/storage/AppGlobalData.h"
#include "tests/lab/LabFixture.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <optional>

using namespace labtest;

namespace {

constexpr char kBenchEnv[] = "TESSARO_BENCH";

qint64 median(QList<qint64> values) {
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString list(const QList<qint64>& values) {
    QStringList out;
    for (qint64 v : values)
        out << QString::number(v);
    return out.join(u' ');
}

void figure(const QString& name, const QString& text) {
    std::cout << "figure " << name.toStdString() << ": " << text.toStdString() << std::endl;
}

// Proportional set size of a process, in KiB.
qint64 pssKiB(qint64 pid) {
    const QByteArray rollup =
        testsupport::readFile(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    for (const QByteArray& line : rollup.split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong();
    return -1;
}

struct StartAndMemory {
    qint64 shownMs = -1;
    qint64 pssKiB = -1;
};

// Microseconds on the steady clock, the one the programs' "shown" lines give.
qint64 steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Starts a program, times it to the moment its "shown <us>" line names,
// waits for `idleLine`, lets it settle and reads its memory.
StartAndMemory measure(const QString& program, const QStringList& args,
                       const QProcessEnvironment& env, const QByteArray& idleLine) {
    QProcess p;
    p.setProcessEnvironment(env);
    QByteArray out;
    QObject::connect(&p, &QProcess::readyReadStandardOutput,
                     [&] { out += p.readAllStandardOutput(); });
    const qint64 startUs = steadyMicroseconds();
    p.start(program, args);
    StartAndMemory m;
    const auto shownLine = [&]() -> std::optional<QByteArray> {
        const qsizetype at = out.indexOf("shown ");
        const qsizetype end = at < 0 ? -1 : out.indexOf('\n', at);
        if (end < 0)
            return std::nullopt;
        return out.mid(at + 6, end - at - 6);
    };
    if (waitUntil([&] { return shownLine().has_value(); }, 60000)) {
        bool ok = false;
        const qint64 shownUs = shownLine()->toLongLong(&ok);
        if (ok)
            m.shownMs = (shownUs - startUs + 500) / 1000;
    }
    if (waitUntil([&] { return out.contains(idleLine); }, 60000)) {
        // Idle: whatever the start set going has finished.
        waitUntil([] { return false; }, 3000);
        m.pssKiB = pssKiB(p.processId());
    }
    p.kill();
    p.waitForFinished(5000);
    return m;
}

class Bench : public Lab {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kBenchEnv))
            GTEST_SKIP() << "figures for make bench (TESSARO_BENCH=1)";
        Lab::SetUp();
    }
};

class BenchPlain : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kBenchEnv))
            GTEST_SKIP() << "figures for make bench (TESSARO_BENCH=1)";
    }
};

class BenchInner : public LabInner {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kBenchEnv))
            GTEST_SKIP() << "figures for make bench (TESSARO_BENCH=1)";
        LabInner::SetUp();
    }

    struct ConsoleRun {
        qint64 toConsoleMs = -1; // Remote Control click to console page loaded
        qint64 toDirectMs = -1;  // page loaded to direct path up; -1: not up in 90 s
        qint64 consoleKiB = -1;  // the console process while open
        qint64 closedKiB = -1;   // the program once the console closed
    };

    // Opens the device's console, waits for the direct path and closes it
    // again, `count` times.
    void consoleRuns(int count, QList<ConsoleRun>* runs) {
        for (int i = 0; i < count; ++i) {
            DeviceCard* card = nullptr;
            HomePage* home = homeWithCard(&card);
            ASSERT_TRUE(home);
            QElapsedTimer t;
            t.start();
            home->remoteControlClicked(card->device());
            WebViewWindow* console = waitConsoleLoaded();
            ASSERT_TRUE(console);
            ConsoleRun run;
            run.toConsoleMs = t.elapsed();
            if (waitUntil([] { return WebViewManager::instance().lastP2pStatus(); }, 90000))
                run.toDirectMs = t.elapsed() - run.toConsoleMs;
            run.consoleKiB = pssKiB(console->processId());
            console->close();
            ASSERT_TRUE(waitUntil(
                [&] {
                    return sim.networks().isEmpty() && !WebViewManager::instance().webview() &&
                           netnslab::run(netnslab::kIp,
                                         {"link", "show", WireGuardPlugin::kServiceName})
                                   .exitCode != 0;
                },
                30000));
            run.closedKiB = pssKiB(QCoreApplication::applicationPid());
            runs->append(run);
        }
    }

    static QList<qint64> each(const QList<ConsoleRun>& runs, qint64 ConsoleRun::*field) {
        QList<qint64> values;
        for (const ConsoleRun& r : runs)
            values << r.*field;
        return values;
    }
};

// The direct path's figure of a lab topology, from the inner run's output.
void printFigures(const QByteArray& innerOutput) {
    for (const QByteArray& l : innerOutput.split('\n'))
        if (l.startsWith("figure "))
            std::cout << l.constData() << std::endl;
}

} // namespace

TEST_F(BenchPlain, ShellAgainstPlainWindow) {
    // The cloud as a process of its own, so the shell's memory is its own.
    QProcess sim;
    QByteArray simOut;
    QObject::connect(&sim, &QProcess::readyReadStandardOutput,
                     [&] { simOut += sim.readAllStandardOutput(); });
    sim.start(testsupport::binPath("tessaro-cloud-sim"), {"--port", "0"});
    ASSERT_TRUE(
        waitUntil([&] { return simOut.contains("listening on https://localhost:"); }, 20000));
    const QByteArray after = simOut.mid(simOut.indexOf("https://localhost:"));
    const QString url = QString::fromLatin1(after.left(after.indexOf('\n')).trimmed());

    // A remembered sign-in, as the shell finds it at start.
    const QString root = testsupport::scratchRoot();
    ASSERT_TRUE(testsupport::writeFile(root + "/hostname", "benchhost\n"));
    ASSERT_TRUE(testsupport::writeFile(root + "/machine-id", "0123456789abcdef0123456789abcdef\n"));
    DesktopInfoSources::install(
        {.hostnameFile = root + "/hostname", .machineIdFile = root + "/machine-id"});
    DesktopInfoUtil::loadInfo();
    KvmDioOptions::install({.baseUrl = url, .networkCheck = [] { return true; }});
    StorageTool::init();
    const UntypedResponse signedIn = QCoro::waitFor(
        ServiceHost::get<Tessaro>().login(QStringLiteral("demo"), QStringLiteral("Demo1234!")));
    ASSERT_TRUE(signedIn.successed() && signedIn.data && signedIn.data->isString());
    ASSERT_TRUE(AppGlobalData::updateCloudToken(signedIn.data->toString()));
    ASSERT_TRUE(StorageTool::saveCloudPwd(QStringLiteral("Demo1234!")));
    ASSERT_TRUE(StorageTool::saveCloudUsername(QStringLiteral("demo")));

    // Enough runs that the median sits in the machine's usual speed: on a
    // shared host a run now and then goes a third slower from start to end.
    constexpr int kRuns = 11;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TESSARO_BENCH_ROOT", root);
    env.insert("TESSARO_BENCH_CLOUD", url);
    QList<qint64> shellStart, shellPss, plainStart, plainPss;
    // Alternating runs, so a passing disturbance of the machine falls on both.
    for (int i = 0; i < kRuns; ++i) {
        const StartAndMemory shell =
            measure(testsupport::binPath("tessaro-bench-shell"), {}, env, "grid\n");
        // Ended by a kill, it leaves what a clean end removes: the next start
        // would time the stale-lock check that only a crash costs a user.
        const QString instance = SingleInstanceGuard::defaultServerPath();
        QFile::remove(instance + QStringLiteral(".lock"));
        QFile::remove(instance);
        const StartAndMemory plain =
            measure(testsupport::binPath("tessaro-bench-plain"), {}, env, "shown ");
        shellStart << shell.shownMs;
        shellPss << shell.pssKiB;
        plainStart << plain.shownMs;
        plainPss << plain.pssKiB;
    }
    sim.kill();
    sim.waitForFinished(5000);
    auto ratio = [](qint64 a, qint64 b) {
        return b > 0 ? QString::number(double(a) / double(b), 'f', 2) : QStringLiteral("-");
    };
    figure(QStringLiteral("idle PSS after sign-in, grid shown (KiB, median of %1)").arg(kRuns),
           QStringLiteral("shell %1, plain Qt Widgets window %2, ratio %3")
               .arg(median(shellPss))
               .arg(median(plainPss))
               .arg(ratio(median(shellPss), median(plainPss))));
    const auto best = [](const QList<qint64>& values) {
        return values.isEmpty() ? -1 : *std::min_element(values.begin(), values.end());
    };
    figure(QStringLiteral("start to first window shown (ms, median of %1)").arg(kRuns),
           QStringLiteral("shell %1 [%2], plain Qt Widgets window %3 [%4], ratio %5 "
                          "(fastest runs %6 and %7, ratio %8)")
               .arg(median(shellStart))
               .arg(list(shellStart))
               .arg(median(plainStart))
               .arg(list(plainStart))
               .arg(ratio(median(shellStart), median(plainStart)))
               .arg(best(shellStart))
               .arg(best(plainStart))
               .arg(ratio(best(shellStart), best(plainStart))));
}

TEST_F(BenchPlain, LogRotation) {
    // A log just below its bound; the next line crosses it and the oldest
    // quarter goes.
    StorageTool::init();
    const QString path = Paths::logDir() + u'/' + LogUtil::kLogFileName;
    QByteArray lines;
    const QByteArray line =
        LogUtil::formatLine(QString(200, u'x'), LogType::other, QDateTime::currentDateTime());
    while (lines.size() + line.size() < LogUtil::kMaxLogFileBytes - 64)
        lines += line;
    ASSERT_TRUE(testsupport::writeFile(path, lines));
    QElapsedTimer t;
    t.start();
    LogUtil::writeLog(QString(200, u'y'), LogType::other);
    const qint64 rotateUs = t.nsecsElapsed() / 1000;
    const qint64 rotatedSize = QFileInfo(path).size();
    t.restart();
    LogUtil::writeLog(QString(200, u'z'), LogType::other);
    const qint64 appendUs = t.nsecsElapsed() / 1000;
    figure("30 MiB log rotation",
           QStringLiteral("%1 us for the line that crosses %2 bytes (file now %3 bytes); "
                          "%4 us for a plain append")
               .arg(rotateUs)
               .arg(LogUtil::kMaxLogFileBytes)
               .arg(rotatedSize)
               .arg(appendUs));
}

TEST_F(Bench, ConsoleThroughTheRelayThenDirectPath) {
    runCase("BenchInner.FiveConsoles", {}, 900000);
    printFigures(innerOutput);
}

TEST_F(Bench, DirectPathThroughTwoHomeRouters) {
    lab::DeviceLab::Options options;
    options.topology = lab::Topology::twoHomes;
    runCase("BenchInner.FiveDirectPaths", options, 900000);
    printFigures(innerOutput);
}

TEST_F(Bench, DirectPathViaNextTry) {
    lab::DeviceLab::Options options;
    options.topology = lab::Topology::oneHomeHairpin;
    runCase("BenchInner.FiveDirectPaths", options, 900000);
    printFigures(innerOutput);
}

TEST_F(BenchInner, FiveConsoles) {
    DeviceCard* card = nullptr;
    ASSERT_TRUE(signedInHome(&card));
    // The program's own memory, idle with the grid shown, before any console.
    waitUntil([] { return false; }, 3000);
    const qint64 idleKiB = pssKiB(QCoreApplication::applicationPid());
    QList<ConsoleRun> runs;
    consoleRuns(5, &runs);
    if (HasFatalFailure())
        return;
    const QList<qint64> toConsole = each(runs, &ConsoleRun::toConsoleMs),
                        toDirect = each(runs, &ConsoleRun::toDirectMs),
                        consoleKiB = each(runs, &ConsoleRun::consoleKiB),
                        closedKiB = each(runs, &ConsoleRun::closedKiB);
    // Once the console process has gone and the program has settled again.
    waitUntil([] { return false; }, 3000);
    const qint64 afterKiB = pssKiB(QCoreApplication::applicationPid());
    figure("program PSS idle before a console and after the last one closed (KiB)",
           QStringLiteral("before %1, after %2, ratio %3; console process while open %4 [%5]; "
                          "program at each close [%6]")
               .arg(idleKiB)
               .arg(afterKiB)
               .arg(idleKiB > 0 ? QString::number(double(afterKiB) / double(idleKiB), 'f', 2)
                                : QStringLiteral("-"))
               .arg(median(consoleKiB))
               .arg(list(consoleKiB))
               .arg(list(closedKiB)));
    figure("Remote Control click to console page loaded through the relay (ms, median of 5)",
           QString::number(median(toConsole)) + " [" + list(toConsole) + "]");
    figure("console page loaded to direct path up (ms, median of 5; -1: not up in 90 s)",
           QString::number(median(toDirect)) + " [" + list(toDirect) + "]");
}

TEST_F(BenchInner, FiveDirectPaths) {
    DeviceCard* card = nullptr;
    ASSERT_TRUE(signedInHome(&card));
    QList<ConsoleRun> runs;
    consoleRuns(5, &runs);
    if (HasFatalFailure())
        return;
    const QList<qint64> toDirect = each(runs, &ConsoleRun::toDirectMs);
    const QString how = params.value("topology").toString() == QLatin1String("twoHomes")
                            ? QStringLiteral("through two home routers")
                            : QStringLiteral("via \"nextTry\" (one home router, local attempt "
                                             "blocked, port forward with hairpin)");
    figure("console page loaded to direct path up " + how +
               " (ms, median of 5; -1: not up in 90 s)",
           QString::number(median(toDirect)) + " [" + list(toDirect) + "]");
}
