#pragma once

#include "JsonLines.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class QSocketNotifier;

// A helper process's side of its line protocol with the program: JSON lines on
// its own stdin and stdout.  stdout carries nothing else; diagnostics go to
// stderr, named after the process.
class StdioChannel : public QObject {
    Q_OBJECT
public:
    StdioChannel(QString processName, qsizetype maxLineBytes, QObject* parent = nullptr);
    ~StdioChannel() override;

    void send(const QJsonObject& object);

signals:
    void lineReceived(const QJsonObject& object);
    // The program closed our input (or went away).
    void inputClosed();

private:
    void readInput();

    QString processName_;
    jsonlines::LineSplitter splitter_;
    QSocketNotifier* notifier_ = nullptr;
    bool closed_ = false;
};
