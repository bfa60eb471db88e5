#include "JsonLinesProcess.h"

#include <QPointer>
#include <csignal>
#include <sys/prctl.h>
#include <utility>

JsonLinesProcess::JsonLinesProcess(QString childName, qsizetype maxLineBytes, QObject* parent)
    : QObject(parent), childName_(std::move(childName)), splitter_(maxLineBytes),
      process_(new QProcess(this)) {
    process_->setArguments({});
    // stdout carries the protocol; the child's diagnostics go to our stderr.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    connect(process_, &QProcess::readyReadStandardOutput, this, &JsonLinesProcess::readOutput);
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        // What it wrote last comes before its end.
        if (readOutput())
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

void JsonLinesProcess::send(const QJsonObject& object) {
    if (process_->state() != QProcess::NotRunning)
        process_->write(jsonlines::encode(object));
}

bool JsonLinesProcess::readOutput() {
    // A receiver may delete us on any object.
    const QPointer<JsonLinesProcess> self(this);
    const QList<QByteArray> lines = splitter_.feed(process_->readAllStandardOutput());
    if (splitter_.overflowed())
        emit warning(childName_ + QStringLiteral(" wrote an overlong line; dropped"));
    for (const QByteArray& line : lines) {
        if (!self)
            return false;
        if (const auto object = jsonlines::decode(line))
            emit objectReceived(*object);
        else
            emit warning(QStringLiteral("unreadable line from the ") + childName_);
    }
    return !self.isNull();
}
