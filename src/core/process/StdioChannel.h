#pragma once

#include "core/process/JsonLinesEndpoint.h"

#include <QByteArray>
#include <QString>

class QSocketNotifier;

// A helper process's side of its line protocol with the program: JSON lines
// on the descriptors it was started with as stdin and stdout (moved aside by
// prepareStdioHost, so that nothing else the process or its own children
// write reaches them).  Diagnostics go to stderr, named after the process.
class StdioChannel : public JsonLinesEndpoint {
    Q_OBJECT
public:
    StdioChannel(QString processName, qsizetype maxLineBytes, int inFd, int outFd,
                 QObject* parent = nullptr);
    ~StdioChannel() override;

signals:
    // The program closed our input (or went away).
    void inputClosed();
    // A line that was too long or not a JSON object was dropped.
    void lineDropped(JsonLinesEndpoint::Drop drop);

private:
    void readInput();
    // Whole, however long stdout makes us wait.
    void write(const QByteArray& line) override;
    void dropped(Drop drop) override;

    int in_;
    int out_;
    QSocketNotifier* notifier_ = nullptr;
    bool closed_ = false;
};
