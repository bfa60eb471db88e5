#pragma once

#include "JsonLinesEndpoint.h"

#include <QByteArray>
#include <QString>

class QSocketNotifier;

// A helper process's side of its line protocol with the program: JSON lines on
// its own stdin and stdout.  stdout carries nothing else; diagnostics go to
// stderr, named after the process.
class StdioChannel : public JsonLinesEndpoint {
    Q_OBJECT
public:
    StdioChannel(QString processName, qsizetype maxLineBytes, QObject* parent = nullptr);
    ~StdioChannel() override;

signals:
    // The program closed our input (or went away).
    void inputClosed();

private:
    void readInput();
    // Whole, however long stdout makes us wait.
    void write(const QByteArray& line) override;
    void dropped(Drop drop) override;

    QSocketNotifier* notifier_ = nullptr;
    bool closed_ = false;
};
