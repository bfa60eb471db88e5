#pragma once

#include "ChatMessage.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>

class JsonLinesProcess;

// The local gRPC server the tunnel service connects to: 127.0.0.1 only, one
// "Chat" service, and a fresh call secret at every start.  It runs in a
// "tessaro-rpc-host" child that lives as long as this server serves, so the
// program carries no gRPC code while no tunnel runs.  The program drives it
// through the functions of GrpcServerApi.h.
class GrpcServer : public QObject {
    Q_OBJECT
public:
    explicit GrpcServer(int port, QObject* parent = nullptr);
    ~GrpcServer() override;

    // Where the host program is; by default beside the program.
    static QString programPath();

    // Serves on 127.0.0.1:port; false (and logged) when it cannot.
    QCoro::Task<bool> start();
    // Shuts the server down (its calls get a moment to end) and logs
    // "Server stopped".  Safe to call again; a second caller waits for the
    // same shutdown.
    QCoro::Task<> stop();

    // Ends the host at once (the program's end, when a stop takes too long):
    // a stop under way then ends.
    void endHost();

    void sendMessageToClients(qint64 id, const QString& type, const QString& text);

    bool isServing() const { return serving_; }
    // The port asked for, and the one bound (0 until serving; differs when 0
    // was asked for).
    int port() const { return port_; }
    int boundPort() const { return boundPort_; }
    // The secret every call must carry; given only to the tunnel service.
    QByteArray secret() const { return secret_; }
    int clientCount() const { return clientCount_; }

    static void printAction(const QString& text);

signals:
    // Every message a client sends, on the event loop.
    void messageReceived(const tunnelchat::Message& message);
    void stopped();
    // The host answered a start or a stop, or ended.
    void hostAnswered();

private:
    void handleEvent(const QJsonObject& event);
    void send(const QJsonObject& command);

    int port_;
    int boundPort_ = 0;
    QByteArray secret_;
    JsonLinesProcess* process_ = nullptr;
    bool serving_ = false;
    bool startAnswered_ = false;
    bool hostStopped_ = false;
    int clientCount_ = 0;
    bool stopping_ = false;
};
