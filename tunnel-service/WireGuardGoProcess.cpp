/*
 * Runs one wireguard-go in the foreground for a named interface, waits for its control socket to
 * appear, and turns its merged output into errorLine and peerEvent signals. start() comes first;
 * stop() ends the process and sets expectingExit_, so onFinished reports only exits nobody asked
 * for. process_ is the current process, and output_ carries an unfinished line from one read to
 * the next. The destructor ends the process too, blocking while it waits, but without any signal.
 */
#include "tunnel-service/WireGuardGoProcess.h"

#include "tunnel-service/ToolRunner.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <chrono>
#include <csignal>
#include <sys/prctl.h>

using namespace std::chrono_literals;

WireGuardGoProcess::WireGuardGoProcess(QString program, QObject* parent)
    : QObject(parent), program_(std::move(program)) {}

WireGuardGoProcess::~WireGuardGoProcess() {
    if (process_) {
        // Disconnecting first keeps the finished signal caused by terminate() from reaching
        // onFinished while this object is being destroyed.
        disconnect(process_, nullptr, this, nullptr);
        process_->terminate();
        process_->waitForFinished(3000);
    }
}

QString WireGuardGoProcess::socketPath(const QString& name) {
    return QString::fromLatin1("/var/run/wireguard/") + name + QString::fromLatin1(".sock");
}

QCoro::Task<QString> WireGuardGoProcess::start(QString name) {
    name_ = name;
    // A wireguard-go of the same name that is still ending holds the control
    // socket for a moment; a new one would fail to listen.
    for (int waited = 0; QFileInfo::exists(socketPath(name_)); waited += 50) {
        if (waited >= kSocketWaitMs)
            co_return QString::fromLatin1("the tunnel name is in use");
        co_await QCoro::sleepFor(50ms);
    }

    // Parenting to this object means the QProcess is deleted along with it if stop() never runs.
    auto* process = new QProcess(this);
    process_ = process;
    output_.clear();
    expectingExit_ = false;
    process->setProgram(program_);
    process->setArguments({QString::fromLatin1("-f"), name_});
    QProcessEnvironment env = toolEnvironment();
    // Its verbose log is where handshakes show.
    env.insert(QString::fromLatin1("LOG_LEVEL"), QString::fromLatin1("debug"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child: it gets SIGTERM when the thread that started it dies, so a crashed
    // service does not leave wireguard-go running.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(process, &QProcess::readyReadStandardOutput, this, &WireGuardGoProcess::onOutput);
    connect(process, &QProcess::finished, this, &WireGuardGoProcess::onFinished);
    process->start(QIODevice::ReadOnly);
    if (!co_await qCoro(process).waitForStarted(5s))
        co_return QString::fromLatin1("wireguard-go did not start");
    if (!co_await waitForSocket())
        co_return QString::fromLatin1("wireguard-go did not create its interface");
    co_return QString();
}

QCoro::Task<> WireGuardGoProcess::stop() {
    if (QProcess* process = process_) {
        expectingExit_ = true;
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            // When process_ has been cleared during the wait, the kill is skipped.
            if (!co_await qCoro(process).waitForFinished(3s) && process_) {
                process->kill();
                co_await qCoro(process).waitForFinished(1s);
            }
        }
    }
    // Nothing more to remove: the interface goes with the process.  Deleting
    // it by name here could hit the interface of a newer service of the same
    // name.
    if (process_)
        process_->deleteLater();
    process_ = nullptr;
}

QCoro::Task<bool> WireGuardGoProcess::waitForSocket() {
    const QString path = socketPath(name_);
    // Gives up at once if the process has ended, and otherwise after kSocketWaitMs, checking every
    // 50 ms.
    for (int waited = 0; waited < kSocketWaitMs; waited += 50) {
        if (!process_ || process_->state() == QProcess::NotRunning)
            co_return false;
        if (QFileInfo::exists(path))
            co_return true;
        co_await QCoro::sleepFor(50ms);
    }
    co_return false;
}

void WireGuardGoProcess::onOutput() {
    if (!process_)
        return;
    output_ += process_->readAllStandardOutput();
    for (;;) {
        const qsizetype end = output_.indexOf('\n');
        if (end < 0)
            break;
        const QString line = QString::fromUtf8(output_.left(end));
        output_.remove(0, end + 1);
        if (line.startsWith(QLatin1String("ERROR:")))
            emit errorLine(line.left(300));
        if (const auto event = WireGuardGoEvent::parse(line))
            emit peerEvent(*event);
    }
    // A line that has not ended after 64 KiB is dropped so the buffer cannot grow without limit.
    if (output_.size() > 64 * 1024)
        output_.clear();
}

void WireGuardGoProcess::onFinished() {
    // The sender test ignores the end of an older process that start() has already replaced.
    if (expectingExit_ || sender() != process_)
        return;
    // Output still buffered is read before the exit is reported.
    onOutput(); // its last words, if any
    emit endedUnexpectedly(process_->exitCode());
}
