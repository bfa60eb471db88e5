#include "core/process/JsonLinesProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

JsonLinesProcess::JsonLinesProcess(QString childName, qsizetype maxLineBytes, QObject* parent)
    : JsonLinesEndpoint(std::move(childName), maxLineBytes, parent), process_(new QProcess(this)) {
    process_->setArguments({});
    // stdout carries the protocol; the child's diagnostics go to our stderr.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A session of its own: Ctrl+C in our terminal, or a session manager
    // signalling our group, reaches only us, and we end the child in our
    // order.  It still ends with us: SIGTERM when we die, and end of input.
    process_->setChildProcessModifier([parent = ::getpid()] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // We died before the line above took hold.
        if (::getppid() != parent)
            ::_exit(1);
    });
    connect(process_, &QProcess::readyReadStandardOutput, this,
            [this] { take(process_->readAllStandardOutput()); });
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        // What it wrote last comes before its end.
        if (take(process_->readAllStandardOutput()))
            emit finished(exitCode, status);
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            emit failedToStart(process_->errorString());
    });
}

JsonLinesProcess::~JsonLinesProcess() = default;

void JsonLinesProcess::start(const QString& program) {
    process_->setProgram(program);
    process_->start(QIODevice::ReadWrite);
}

void JsonLinesProcess::write(const QByteArray& line) {
    if (process_->state() != QProcess::NotRunning)
        process_->write(line);
}

void JsonLinesProcess::dropped(Drop drop) {
    emit warning(drop == Drop::Overlong
                     ? name() + QStringLiteral(" wrote an overlong line; dropped")
                     : QStringLiteral("unreadable line from the ") + name());
}
