// Server-node latency: parsing of ping output, rounding, sorting and formatting, and whole
// measurements against real processes and loopback sockets (the real ping of 127.0.0.1,
// stand-in ping programs for answers that loopback cannot give, a TCP fallback that is
// refused or silently dropped).
#include "core/Paths.h"
#include "core/latency/ServerNodeLatencyUtil.h"
#include "core/util/OwnedWork.h"
#include "tests/support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Results = QList<ServerNodeLatencyResult>;

// Builds a node with only region code and IPv4 set; either may be absent, which the tests use for
// the node without an address.
ServerNodeM node(const std::optional<QString>& region, const std::optional<QString>& ipv4) {
    ServerNodeM n;
    n.regionCode = region;
    n.ipv4 = ipv4;
    return n;
}

// Builds a finished loopback result; latencyTime -1 together with timeout or error marks a node
// without an answer in the sort and format tests.
ServerNodeLatencyResult result(const QString& region, int ms, bool timeout = false,
                               bool error = false) {
    ServerNodeLatencyResult r;
    r.node = node(region, QStringLiteral("127.0.0.1"));
    r.latencyTime = ms;
    r.timeout = timeout;
    r.error = error;
    return r;
}

// Reads the application log under Paths::logDir(); tests look in it for messages the measurement
// writes.
QString logText() {
    return QString::fromUtf8(
        testsupport::readFile(Paths::logDir() + QStringLiteral("/tessaro_app_log.txt")));
}

// A port on loopback that nobody listens on.
quint16 closedPort() {
    // Port 0 lets the system pick a free port; closing the listener at once leaves a loopback port
    // that refuses connections.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A loopback port whose accept queue is full, so new connection attempts are dropped
// without an answer (the kernel drops the SYN).
class DroppingPort {
public:
    // Listens on an ephemeral loopback port with backlog 0, opens four non-blocking connections to
    // it, then waits until the listener reports a pending connection; ok() is false if any setup
    // call fails or the wait gives up.
    DroppingPort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ok_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
              ::listen(listener_, 0) == 0 &&
              ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        // getsockname wrote the chosen port into addr, and the same addr is the target of the
        // filler connections below.
        port_ = ntohs(addr.sin_port);
        // Non-blocking connects return at once; the fillers only have to occupy the queue.
        for (int i = 0; ok_ && i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers_.push_back(fd);
        }
        // A backlog of 0 holds one connection: once the listener has it to hand out, the
        // queue is full and every later SYN is dropped.
        pollfd queued{listener_, POLLIN, 0};
        ok_ = ok_ && testsupport::waitUntil([&] { return ::poll(&queued, 1, 0) == 1; });
    }
    // Closes the fillers, then the listener; this object owns the descriptors, which is why
    // copying is deleted.
    ~DroppingPort() {
        for (int fd : fillers_)
            ::close(fd);
        if (listener_ >= 0)
            ::close(listener_);
    }
    DroppingPort(const DroppingPort&) = delete;
    DroppingPort& operator=(const DroppingPort&) = delete;
    bool ok() const { return ok_; }
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    quint16 port_ = 0;
    bool ok_ = false;
};

// A stand-in ping program in its own folder.  It records its arguments in calls.log and
// answers the n-th call with the n-th line of `replies`: a reply line (exit 0), FAIL (exit 1),
// HANG (never ends), or GATED (a 5 ms reply once release() is called).  With BYADDRESS it answers
// every call with the address's last part as the time.
class FakePing {
public:
    // Writes the replies file and the script into a folder per name under the scratch root and
    // makes the script executable for its owner. Each instance needs its own name, because
    // calls.log and pids are appended to and their line counts drive the replies.
    FakePing(const QString& name, const QStringList& replies) {
        dir_ = testsupport::scratchRoot() + QStringLiteral("/fakeping/") + name;
        QDir().mkpath(dir_);
        testsupport::writeFile(dir_ + QStringLiteral("/replies"),
                               replies.join(QLatin1Char('\n')).toUtf8() + "\n");
        const QByteArray script = R"(#!/bin/sh
d=$(dirname "$0")
printf '%s\n' "$*" >> "$d/calls.log"
echo $$ >> "$d/pids"
for a; do addr=$a; done
n=$(wc -l < "$d/calls.log")
line=$(sed -n "${n}p" "$d/replies")
[ -z "$line" ] && line=$(head -n 1 "$d/replies")
case "$line" in
  FAIL) exit 1 ;;
  HANG) exec sleep 30 ;;
  GATED) i=0; while [ ! -e "$d/go" ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done
         echo "64 bytes from $addr: icmp_seq=1 ttl=64 time=5 ms" ;;
  BYADDRESS) echo "64 bytes from $addr: icmp_seq=1 ttl=64 time=${addr##*.}.4 ms" ;;
  *) echo "PING $addr ($addr) 56(84) bytes of data."; echo "$line" ;;
esac
)";
        testsupport::writeFile(program(), script);
        QFile::setPermissions(program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString program() const { return dir_ + QStringLiteral("/ping"); }
    // Creates the go file that a GATED reply polls for, every 20 ms for at most 500 rounds.
    void release() const { testsupport::writeFile(dir_ + QStringLiteral("/go"), "go\n"); }
    // Each call appends its shell PID; a HANG reply execs sleep, so that PID stays the process the
    // measurement has to end.
    QStringList pids() const {
        const QString text =
            QString::fromUtf8(testsupport::readFile(dir_ + QStringLiteral("/pids")));
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList calls() const {
        const QString text =
            QString::fromUtf8(testsupport::readFile(dir_ + QStringLiteral("/calls.log")));
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString dir_;
};

// What one run delivered: the sorted results, every sample callback as address and optional ms,
// every progress report as done and total, and the wall time.
struct Measured {
    Results results;
    std::vector<std::pair<QString, std::optional<double>>> samples;
    std::vector<std::pair<int, int>> progress;
    qint64 elapsedMs = 0;
};

// Runs testServerNodes to completion with QCoro::waitFor, recording every callback into a
// Measured; a node without an IPv4 address is recorded with an empty address.
Measured measure(const QList<ServerNodeM>& nodes, const LatencyProbeSettings& settings) {
    Measured run;
    QElapsedTimer watch;
    watch.start();
    run.results = QCoro::waitFor(ServerNodeLatencyUtil::testServerNodes(
        nodes, [&](int done, int total) { run.progress.emplace_back(done, total); },
        [&](const ServerNodeM& n, std::optional<double> ms) {
            run.samples.emplace_back(n.ipv4.value_or(QString()), ms);
        },
        settings));
    run.elapsedMs = watch.elapsed();
    return run;
}

// Settings for fast tests: the given ping program, a 10 ms gap between samples, a 2 s socket
// timeout and the given fallback ports. The ping wait keeps its default, which the recorded calls
// show as -W 10.
LatencyProbeSettings quick(const QString& program, QList<quint16> ports) {
    LatencyProbeSettings s;
    s.pingProgram = program;
    s.sampleGapMs = 10;
    s.socketTimeoutMs = 2000;
    s.socketPorts = std::move(ports);
    return s;
}

// parsePingTime takes the first time= or time< reading in the Unix, Windows or Chinese form, with
// or without a blank before ms, falls back to the average of a summary line, and gives nothing
// when no time with a unit appears; time<1 counts as 1.
TEST(ServerNodeLatencyTest, ParsesPingOutput) {
    struct Case {
        const char* what;
        QString output;
        std::optional<double> ms;
    };
    const std::vector<Case> cases{
        {"iputils IPv4",
         "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
         "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms\n\n"
         "--- 127.0.0.1 ping statistics ---\n"
         "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"
         "rtt min/avg/max/mdev = 0.045/0.045/0.045/0.000 ms\n",
         0.045},
        {"one decimal", "64 bytes from 10.0.0.1: icmp_seq=1 ttl=57 time=12.3 ms", 12.3},
        {"whole number", "64 bytes from 10.0.0.1: icmp_seq=1 ttl=57 time=123 ms", 123},
        {"first reply counts",
         "64 bytes from a: icmp_seq=1 ttl=57 time=7.5 ms\n64 bytes from a: icmp_seq=2 time=9 ms",
         7.5},
        {"less than, no blank", "Reply from 10.0.0.1: bytes=32 time<1ms TTL=128", 1},
        {"less than, blank", "64 bytes from 10.0.0.1: icmp_seq=1 time<1 ms", 1},
        {"Windows form", "Reply from 10.0.0.1: bytes=32 time=21ms TTL=57", 21},
        {"Chinese form", "来自 10.0.0.1 的回复: 字节=32 时间=20ms TTL=57", 20},
        {"Chinese less than", "来自 10.0.0.1 的回复: 字节=32 时间<1ms TTL=128", 1},
        {"summary only", "rtt min/avg/max/mdev = 1.000/2.500/4.000/0.500 ms", 2.5},
        {"busybox summary", "round-trip min/avg/max = 3.1/3.2/3.3 ms", 3.2},
        {"no reply", "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n",
         std::nullopt},
        {"empty", "", std::nullopt},
        {"time without unit", "64 bytes from a: icmp_seq=1 time=12", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ms = ServerNodeLatencyUtil::parsePingTime(c.output);
        ASSERT_EQ(ms.has_value(), c.ms.has_value());
        if (ms) {
            EXPECT_DOUBLE_EQ(*ms, *c.ms);
        }
    }
}

// Halves round away from zero: 0.5 gives 1 and 2.5 gives 3, while 20.49 stays 20 and 0.045 gives
// 0.
TEST(ServerNodeLatencyTest, RoundsHalvesAwayFromZero) {
    const std::vector<std::pair<double, int>> cases{
        {21.0, 21}, {20.5, 21}, {20.49, 20}, {0.045, 0}, {0.5, 1}, {1.5, 2}, {2.5, 3}, {99.5, 100}};
    for (const auto& [mean, expected] : cases)
        EXPECT_EQ(ServerNodeLatencyUtil::roundLatency(mean), expected) << mean;
}

// Answered nodes come first by rising latency, then timeouts, then errors, each group keeping its
// input order, as the tie and all-failure cases show.
TEST(ServerNodeLatencyTest, SortsAnswersThenTimeoutsThenErrors) {
    struct Case {
        const char* what;
        Results in;
        QStringList order;
    };
    const std::vector<Case> cases{
        {"mixed",
         {result("t", -1, true), result("30", 30), result("e", -1, false, true), result("10", 10)},
         {"10", "30", "t", "e"}},
        {"ties keep their order",
         {result("a", 5), result("b", 5), result("c", 1)},
         {"c", "a", "b"}},
        {"errors before nothing",
         {result("e1", -1, false, true), result("t1", -1, true), result("e2", -1, false, true),
          result("t2", -1, true)},
         {"t1", "t2", "e1", "e2"}},
        {"empty", {}, {}},
    };
    // Taken by copy because sortResults reorders the list in place.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        ServerNodeLatencyUtil::sortResults(c.in);
        QStringList order;
        for (const auto& r : c.in)
            order.append(*r.node.regionCode);
        EXPECT_EQ(order, c.order);
    }
}

// Answered nodes keep their whole-millisecond latency as text, while timeouts and errors both
// format as 10000, and an absent region or address becomes JSON null. latencyInfoText writes
// entries without quotes for the log, and toString gives each failure kind its own fixed text.
TEST(ServerNodeLatencyTest, FormatsResultsForTheRequestAndTheLog) {
    Results results{result("HK", 21), result("SG", -1, true), result("US", -1, false, true)};
    results.append(ServerNodeLatencyResult{node(std::nullopt, std::nullopt), 7, false, false});
    const auto entries = ServerNodeLatencyUtil::formatLatencyInfo(results);
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0].toOrderedJson().text(),
              QByteArray(R"({"regionCode":"HK","ipv4":"127.0.0.1","latencyTime":"21"})"));
    EXPECT_EQ(entries[1].latencyTime, "10000");
    EXPECT_EQ(entries[2].latencyTime, "10000");
    EXPECT_EQ(entries[3].toOrderedJson().text(),
              QByteArray(R"({"regionCode":null,"ipv4":null,"latencyTime":"7"})"));
    EXPECT_EQ(ServerNodeLatencyUtil::latencyInfoText(entries.mid(0, 2)),
              "[{regionCode: HK, ipv4: 127.0.0.1, latencyTime: 21}, "
              "{regionCode: SG, ipv4: 127.0.0.1, latencyTime: 10000}]");

    EXPECT_EQ(results[0].toString(), "NodeResult(region: HK, ipv4: 127.0.0.1, latency: 21 ms)");
    EXPECT_EQ(results[1].toString(), "NodeResult(region: SG, ipv4: 127.0.0.1, latency: 超时)");
    EXPECT_EQ(results[2].toString(), "NodeResult(region: US, ipv4: 127.0.0.1, latency: 错误)");
    EXPECT_EQ(results[3].toString(), "NodeResult(region: null, ipv4: null, latency: 7 ms)");
}

// One numeric echo request; the millisecond wait becomes seconds for -W, so 10000 gives 10 and 300
// gives 0.3, and -- keeps the address from being read as an option.
TEST(ServerNodeLatencyTest, PingGetsAnArgumentList) {
    EXPECT_EQ(ServerNodeLatencyUtil::pingArguments("127.0.0.1", 10000),
              (QStringList{"-n", "-c", "1", "-W", "10", "--", "127.0.0.1"}));
    EXPECT_EQ(ServerNodeLatencyUtil::pingArguments("127.0.0.1", 300),
              (QStringList{"-n", "-c", "1", "-W", "0.3", "--", "127.0.0.1"}));
}

// Measures loopback with the system ping and a fallback list whose first port is closed and second
// accepts; whichever path runs, the node gets three present samples and one progress report of 1
// of 1.
TEST(ServerNodeLatencyTest, RealPingOfLoopbackGivesASample) {
    // If ping cannot run here, the TCP fallback reaches this server instead.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int accepted = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            ++accepted;
            s->deleteLater();
        }
    });
    LatencyProbeSettings settings;
    settings.pingWaitMs = 2000;
    settings.sampleGapMs = 20;
    settings.socketPorts = {closedPort(), server.serverPort()};

    const Measured run = measure({node("LO", "127.0.0.1")}, settings);
    ASSERT_EQ(run.results.size(), 1);
    const auto& r = run.results[0];
    EXPECT_FALSE(r.timeout);
    EXPECT_FALSE(r.error);
    EXPECT_GE(r.latencyTime, 0);
    EXPECT_LT(r.latencyTime, 1000);
    ASSERT_TRUE(r.node.latency.has_value());
    // node.latency holds the unrounded mean of the samples and latencyTime its rounded value.
    EXPECT_EQ(ServerNodeLatencyUtil::roundLatency(*r.node.latency), r.latencyTime);
    ASSERT_EQ(run.samples.size(), 3u);
    for (const auto& [address, ms] : run.samples) {
        EXPECT_EQ(address, "127.0.0.1");
        EXPECT_TRUE(ms.has_value());
    }
    EXPECT_EQ(run.progress, (std::vector<std::pair<int, int>>{{1, 1}}));
    // A finished run leaves no current token behind.
    EXPECT_FALSE(ServerNodeLatencyUtil::currentToken());

    // Probes ping separately to know which path the measurement took: with ping, no accept and no
    // fallback message; without, three accepts, one per sample, reached after the refused port.
    QProcess ping;
    ping.start("ping", {"-n", "-c", "1", "-W", "2", "127.0.0.1"});
    const bool pingWorks = ping.waitForFinished(5000) &&
                           ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0;
    if (pingWorks) {
        EXPECT_EQ(accepted, 0);
        EXPECT_FALSE(logText().contains("-------- Ping Error change to socket-------"));
    } else {
        EXPECT_EQ(accepted, 3);
    }
}

// Each case gives the fake ping per-call replies and checks the rounded mean of the present
// samples, how many were present, and whether the node timed out. A FAIL sample falls back to TCP,
// which the closed port refuses, so it is absent: 20 and 21 average 20.5, rounded to 21.
TEST(ServerNodeLatencyTest, MeansItsSamples) {
    const QString t = QStringLiteral("64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=%1 ms");
    struct Case {
        const char* what;
        QStringList replies;
        int latencyTime;
        std::optional<double> mean;
        int present;
        bool timeout;
    };
    const std::vector<Case> cases{
        {"three answers", {t.arg(20), t.arg(21), t.arg(22)}, 21, 21.0, 3, false},
        {"a half rounds up", {t.arg(20), t.arg(21), "FAIL"}, 21, 20.5, 2, false},
        {"decimals", {t.arg("0.045"), t.arg("0.055"), t.arg("0.050")}, 0, 0.05, 3, false},
        {"less than one",
         {"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time<1ms"},
         1,
         1.0,
         3,
         false},
        {"exit 0 without a time", {"garbage"}, -1, std::nullopt, 0, true},
        {"every ping fails, TCP refused", {"FAIL"}, -1, std::nullopt, 0, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate folder per case, so calls.log starts empty and call numbers line up with
        // replies.
        FakePing fake(QString::number(index++), c.replies);
        const Measured run =
            measure({node("LO", "127.0.0.1")}, quick(fake.program(), {closedPort()}));
        ASSERT_EQ(run.results.size(), 1);
        const auto& r = run.results[0];
        EXPECT_EQ(r.latencyTime, c.latencyTime);
        EXPECT_EQ(r.timeout, c.timeout);
        EXPECT_FALSE(r.error);
        ASSERT_EQ(r.node.latency.has_value(), c.mean.has_value());
        if (c.mean) {
            EXPECT_NEAR(*r.node.latency, *c.mean, 1e-9);
        }
        int present = 0;
        for (const auto& s : run.samples)
            present += s.second.has_value();
        EXPECT_EQ(run.samples.size(), 3u);
        EXPECT_EQ(present, c.present);
        // One echo request per sample, with the address as the last argument.
        EXPECT_EQ(fake.calls(), QStringList(3, "-n -c 1 -W 10 -- 127.0.0.1"));
    }
    // At least one case above took the TCP fallback, which writes this message to the log.
    EXPECT_TRUE(logText().contains("-------- Ping Error change to socket-------"));
}

// Addresses that are not plain IPv4 literals, such as an out-of-range octet, shell text, an
// option-like string, an empty string or a hostname, must never start the ping program; the shell
// text would create the injected file if it ran.
TEST(ServerNodeLatencyTest, BadAddressesNeverReachPing) {
    FakePing fake("bad", {"BYADDRESS"});
    const QString injected = testsupport::scratchRoot() + QStringLiteral("/injected");
    const QString hostile = QStringLiteral("127.0.0.1; touch ") + injected;
    const QList<ServerNodeM> nodes{node("A", "1.2.3.999"),      node("B", hostile),
                                   node("C", "-c 5 127.0.0.1"), node("D", ""),
                                   node("E", "localhost"),      node("F", std::nullopt)};
    const Measured run = measure(nodes, quick(fake.program(), {closedPort()}));
    EXPECT_TRUE(fake.calls().isEmpty());
    ASSERT_EQ(run.results.size(), nodes.size());
    // Five unusable addresses time out; the node without one is an error and goes last.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(run.results[i].timeout) << i;
        EXPECT_EQ(run.results[i].latencyTime, -1);
    }
    // The node without an address is an error, so it sorts after the five timeouts.
    EXPECT_EQ(run.results[5].node.regionCode, "F");
    EXPECT_TRUE(run.results[5].error);
    EXPECT_FALSE(run.results[5].timeout);
    // Three absent samples for each unusable address, none for the missing one.
    EXPECT_EQ(run.samples.size(), 15u);
    for (const auto& s : run.samples)
        EXPECT_FALSE(s.second.has_value());
    for (const auto& e : ServerNodeLatencyUtil::formatLatencyInfo(run.results))
        EXPECT_EQ(e.latencyTime, "10000");
    const QString log = logText();
    EXPECT_TRUE(log.contains("Invalid IP address format: 1.2.3.999"));
    EXPECT_TRUE(log.contains("Invalid IP address format: " + hostile));
    EXPECT_FALSE(QFile::exists(injected));
}

TEST(ServerNodeLatencyTest, MeasuresNodesTogetherAndSortsThem) {
    FakePing fake("mixed", {"BYADDRESS"});
    const QList<ServerNodeM> nodes{node("none", std::nullopt), node("bad", "300.0.0.1"),
                                   node("thirty", "127.0.0.30"), node("ten", "127.0.0.10")};
    const Measured run = measure(nodes, quick(fake.program(), {closedPort()}));
    QStringList order;
    for (const auto& r : run.results)
        order.append(*r.node.regionCode);
    EXPECT_EQ(order, (QStringList{"ten", "thirty", "bad", "none"}));
    EXPECT_EQ(run.results[0].latencyTime, 10);
    EXPECT_EQ(run.results[1].latencyTime, 30);
    EXPECT_EQ(run.progress, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    QStringList latencies;
    for (const auto& e : ServerNodeLatencyUtil::formatLatencyInfo(run.results))
        latencies.append(e.latencyTime);
    EXPECT_EQ(latencies, (QStringList{"10", "30", "10000", "10000"}));
    // Two usable nodes times three samples each.
    EXPECT_EQ(fake.calls().size(), 6);
}

// A ping path that does not exist counts as a failed ping, so each of the three samples reaches
// the server through the fallback list after the refused port. Three 2000 ms socket timeouts would
// take 6000 ms, so staying under 3000 shows a refused port costs no timeout.
TEST(ServerNodeLatencyTest, PingThatCannotRunFallsBackToTcp) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int accepted = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            ++accepted;
            s->deleteLater();
        }
    });
    const QString missing = testsupport::scratchRoot() + QStringLiteral("/no-such-ping");
    const Measured run =
        measure({node("LO", "127.0.0.1")}, quick(missing, {closedPort(), server.serverPort()}));
    ASSERT_EQ(run.results.size(), 1);
    EXPECT_FALSE(run.results[0].timeout);
    EXPECT_GE(run.results[0].latencyTime, 0);
    EXPECT_EQ(accepted, 3);
    EXPECT_LT(run.elapsedMs, 3000);
}

// Ping hangs and both fallback attempts are dropped, so each sample runs into every limit and the
// node times out without becoming an error.
TEST(ServerNodeLatencyTest, ANodeThatNeverAnswersTimesOutWithinTheLimits) {
    DroppingPort dropping;
    ASSERT_TRUE(dropping.ok());
    FakePing fake("hang", {"HANG"});
    // The same dropping port listed twice makes each sample wait through two socket timeouts.
    LatencyProbeSettings settings = quick(fake.program(), {dropping.port(), dropping.port()});
    settings.pingWaitMs = 300;
    settings.socketTimeoutMs = 300;

    // The event loop keeps running meanwhile.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);

    const Measured run = measure({node("LO", "127.0.0.1")}, settings);
    ASSERT_EQ(run.results.size(), 1);
    EXPECT_TRUE(run.results[0].timeout);
    EXPECT_FALSE(run.results[0].error);
    EXPECT_EQ(run.results[0].latencyTime, -1);
    EXPECT_EQ(ServerNodeLatencyUtil::formatLatencyInfo(run.results)[0].latencyTime, "10000");
    EXPECT_EQ(fake.calls().size(), 3);
    // Each sample: the ping limit (300 ms + 1 s overrun), then 300 ms on each port.
    EXPECT_GE(run.elapsedMs, 3 * (300 + 600));
    EXPECT_LT(run.elapsedMs, 15000);
    // More than half the 50 ms ticks that fit in the run must have fired: a run of 3000 ms needs
    // more than 30.
    EXPECT_GT(ticks, run.elapsedMs / 50 / 2);
    // The stuck ping programs were ended and reaped.
    ASSERT_EQ(fake.pids().size(), 3);
    // A /proc entry left for a PID would mean that sleep was still alive or unreaped.
    for (const auto& pid : fake.pids())
        EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/") + pid)) << pid.toStdString();
}

// A slow run waits in a gated ping while a second run completes; the finished run clears the
// current token, and the slow run, once released, stops after the sample it was taking and reports
// 5 ms from it.
TEST(ServerNodeLatencyTest, TheFirstRunToFinishEndsAnOverlappingOne) {
    FakePing slow("slow", {"GATED"});
    FakePing fast("fast", {"BYADDRESS"});
    Measured slowRun;
    // The call starts the run and returns a pending task; the token is already set, as the next
    // check shows.
    auto slowTask = ServerNodeLatencyUtil::testServerNodes(
        {node("slow", "127.0.0.1")}, {},
        [&](const ServerNodeM&, std::optional<double> ms) { slowRun.samples.emplace_back("", ms); },
        quick(slow.program(), {closedPort()}));
    EXPECT_TRUE(ServerNodeLatencyUtil::currentToken());
    const Measured fastRun =
        measure({node("fast", "127.0.0.7")}, quick(fast.program(), {closedPort()}));
    EXPECT_EQ(fastRun.samples.size(), 3u);
    EXPECT_FALSE(ServerNodeLatencyUtil::currentToken());

    slow.release();
    slowRun.results = QCoro::waitFor(slowTask);
    // The slow node stopped after the sample it was taking.
    EXPECT_EQ(slowRun.samples.size(), 1u);
    ASSERT_EQ(slowRun.results.size(), 1);
    EXPECT_EQ(slowRun.results[0].latencyTime, 5);
    EXPECT_EQ(slow.calls().size(), 1);
}

// The run's owner goes while a ping hangs: the ping is ended, no further sample is taken
// and every frame of the run is released.
TEST(ServerNodeLatencyTest, TheOwnersEndEndsARunningMeasurement) {
    FakePing fake("owner", {"HANG"});
    LatencyProbeSettings settings = quick(fake.program(), {closedPort()});
    settings.pingWaitMs = 60000;
    // Held by every frame of the run (they keep a copy of the callback).
    auto frames = std::make_shared<int>(0);
    const std::weak_ptr<int> framesAlive = frames;
    // The run is tied to the owner through its ticket, and running() counts the runs under way for
    // it.
    auto owner = std::make_unique<WorkOwner>();
    std::optional<QCoro::Task<Results>> running(ServerNodeLatencyUtil::testServerNodes(
        {node("LO", "127.0.0.1")}, [frames](int, int) {}, {}, settings, owner->ticket()));
    // Leaves the run's frames as the only holders of the counter, so its expiry later shows they
    // were all released.
    frames.reset();
    // Waits until the fake ping has started and recorded its PID; the 60 s ping wait keeps it
    // hung.
    ASSERT_TRUE(testsupport::waitUntil([&] { return fake.pids().size() == 1; }, 10000));
    EXPECT_EQ(owner->running(), 1);

    // Destroying the owner must end the hung ping and let the task complete well before the 60 s
    // ping wait.
    owner.reset();
    ASSERT_TRUE(testsupport::waitUntil([&] { return running->isReady(); }, 5000));
    const Results results = QCoro::waitFor(std::move(*running));
    // The task is destroyed before the expiry check, so its frame's copy of the callback is gone
    // as well.
    running.reset();
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].timeout);
    EXPECT_EQ(fake.calls().size(), 1);
    EXPECT_TRUE(framesAlive.expired());
    EXPECT_FALSE(ServerNodeLatencyUtil::currentToken());
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return !QFile::exists(QStringLiteral("/proc/") + fake.pids().first()); }, 5000));
}

// Cancelling ends the waits of the work under way only: work started later runs its course.
TEST(ServerNodeLatencyTest, ACancelledOwnerStillServesLaterRuns) {
    FakePing fake("later", {"BYADDRESS"});
    WorkOwner owner;
    // Cancels while nothing is under way; the ticket taken afterwards must not report cancelled.
    owner.cancelAll();
    const WorkTicket ticket = owner.ticket();
    EXPECT_FALSE(ticket.cancelled());
    const Results results = QCoro::waitFor(ServerNodeLatencyUtil::testServerNodes(
        {node("LO", "127.0.0.9")}, {}, {}, quick(fake.program(), {closedPort()}), ticket));
    ASSERT_EQ(results.size(), 1);
    // BYADDRESS gives 9.4 ms, rounded to 9, and three calls show no sample was cut short.
    EXPECT_EQ(results[0].latencyTime, 9);
    EXPECT_EQ(fake.calls().size(), 3);
}

} // namespace
