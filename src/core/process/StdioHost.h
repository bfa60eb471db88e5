#pragma once

#include "core/process/JsonLinesEndpoint.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

// What a helper process does with the program's commands; runStdioHost()
// ties it to the process's stdin, stdout and signals.
class StdioHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StdioHost() override;

    virtual void handleCommand(const QJsonObject& command) = 0;
    // The program went away: end.
    virtual void handleInputClosed() = 0;
    // SIGTERM or SIGINT: by default as if the program went away.
    virtual void handleSignal(int signalNumber);
    // A line of input that was too long or not a JSON object; by default it
    // is only named on stderr.
    virtual void handleDroppedLine(JsonLinesEndpoint::Drop drop);

signals:
    void output(const QJsonObject& object);
    // Ends the process with that code.
    void finished(int exitCode);
};

// The start of a helper's main, before its application and before anything
// that may start processes of its own: false (and why on stderr) when it was
// given arguments, which a helper never takes.  The protocol moves to
// descriptors of its own that no child inherits; stdin then reads nothing and
// stdout writes to stderr, so a stray write cannot break a line.
bool prepareStdioHost(const char* processName, int argc);
// Runs the application's event loop with `host` on stdin and stdout, named
// `processName` in its diagnostics; gives the exit code.
int runStdioHost(StdioHost& host, const QString& processName, qsizetype maxLineBytes);
