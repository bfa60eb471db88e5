#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>

class QSocketNotifier;

// The service's line protocol on its own stdin and stdout: one JSON object per
// line.  stdout carries nothing else; diagnostics go to stderr.
class StdioChannel : public QObject {
    Q_OBJECT
public:
    explicit StdioChannel(QObject* parent = nullptr);
    ~StdioChannel() override;

    void send(const QJsonObject& object);

signals:
    void lineReceived(const QJsonObject& object);
    // The program closed our input (or went away).
    void inputClosed();

private:
    void readInput();

    QSocketNotifier* notifier_ = nullptr;
    QByteArray pending_;
    bool closed_ = false;
};
