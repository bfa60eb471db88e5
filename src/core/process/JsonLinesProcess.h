#pragma once

#include "core/process/JsonLinesEndpoint.h"

#include <QProcess>
#include <QString>

// The program's side of a helper process that speaks JSON lines: started
// without arguments in a session (and process group) of its own, so signals
// meant for the program reach only the program; ended with the program
// (SIGTERM when the program dies, and end of input); its stderr forwarded to
// ours, its stdout cut into objects.  One child per object; what the child
// means and what its end means stays with the user.
class JsonLinesProcess : public JsonLinesEndpoint {
    Q_OBJECT
public:
    // `childName` names the child in the warnings ("tunnel service").
    JsonLinesProcess(QString childName, qsizetype maxLineBytes, QObject* parent = nullptr);
    ~JsonLinesProcess() override;

    void start(const QString& program);
    // The child itself: its state, its input's end, killing it, waiting for it.
    QProcess* process() const { return process_; }

signals:
    // A line the child wrote that was dropped: overlong or not a JSON object.
    void warning(const QString& text);
    // After every object it wrote.
    void finished(int exitCode, QProcess::ExitStatus status);
    void failedToStart(const QString& reason);

private:
    // Nothing while the child does not run.
    void write(const QByteArray& line) override;
    void dropped(Drop drop) override;

    QProcess* process_ = nullptr;
};
