#pragma once

#include "core/process/JsonLinesEndpoint.h"

#include <QByteArray>
#include <QString>

class QLocalSocket;

// The program's end of one connection to the tunnel service's socket, which
// is one service of its own: JSON lines both ways.  Lines sent while the
// connection is being made wait for it.
class TunnelServiceLink : public JsonLinesEndpoint {
    Q_OBJECT
public:
    TunnelServiceLink(qsizetype maxLineBytes, QObject* parent = nullptr);
    ~TunnelServiceLink() override;

    void connectTo(const QString& socketPath);
    // No more commands: once what was sent has left, the service sees the end
    // of its input.  Its answers still arrive.
    void closeInput();
    // The service has not closed its end.
    bool isOpen() const { return !closed_; }
    // Waits until the service has closed its end, for at most limitMs (the
    // program's end only; everything else waits on closed()).
    bool waitForClosed(int limitMs);

signals:
    // A line the service wrote that was dropped: overlong or not a JSON object.
    void warning(const QString& text);
    // The service could not be reached; nothing was sent.
    void failedToConnect(const QString& reason);
    // The service closed its end, after every object it wrote.
    void closed();

private:
    void write(const QByteArray& line) override;
    void dropped(Drop drop) override;
    void flushPending();
    void shutdownInputIfSent();
    void onDisconnected();

    QLocalSocket* socket_;
    QByteArray pending_;
    bool connected_ = false;
    bool inputClosing_ = false;
    bool inputClosed_ = false;
    bool closed_ = false;
};
