#pragma once

#include "tunnel/ChatMessage.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>

class JsonLinesProcess;

// How long a server's host is given; past it the host is ended and the step fails.
struct GrpcServerTimings {
    // To answer its start, and its stop beyond the grace below.
    int answerMs = 10000;
    // Long enough for a client that heard the stop notice to hang up by itself.
    int shutdownGraceMs = 1000;
};

// The local gRPC server the tunnel service connects to: 127.0.0.1 only, one
// "Chat" service, and a fresh call secret at every start.  It runs in a
// "tessaro-rpc-host" child that lives as long as this server serves, so the
// program carries no gRPC code while no tunnel runs.  The program drives it
// through the functions of GrpcServerApi.h.
class GrpcServer : public QObject {
    Q_OBJECT
public:
    using Timings = GrpcServerTimings;
    // A killed host's end reaches us well within this.
    static constexpr int kHostEndWaitMs = 10000;

    explicit GrpcServer(int port, Timings timings = {}, QObject* parent = nullptr);
    ~GrpcServer() override;

    // Where the host program is; by default beside the program.
    static QString programPath();

    // Serves on 127.0.0.1:port; false (and logged) when it cannot, or when
    // the host does not answer in time (it is ended then).
    QCoro::Task<bool> start();
    // Shuts the server down (its calls get a moment to end) and logs
    // "Server stopped"; a host that does not stop in time is ended.  Safe to
    // call again; a second caller waits for the same shutdown.
    QCoro::Task<> stop();

    // Ends the host at once (a teardown that meets a start, the program's
    // end): a start or stop under way then ends.
    void endHost();
    // The run's end: the host ends before this returns, and a start or stop
    // under way ends with it.
    void endHostNow();
    // The host has been asked to start and has not answered yet.
    bool isStarting() const { return process_ && !startAnswered_ && !hostStopped_; }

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
    // Kills the host and waits for its end; nothing is reported.
    void killHost();
    void handleEvent(const QJsonObject& event);
    void send(const QJsonObject& command);
    // Waits for the host's next answer or end; false when the time ran out.
    QCoro::Task<bool> nextAnswer(const QDeadlineTimer& deadline);
    // Ends a host that did not answer in time, and waits for its end.
    QCoro::Task<> endSilentHost(const QString& what);
    // Waits for the host's end; false when the time ran out.  A stop waits
    // for it after the host's "stopped": the stop is over once the host is
    // gone, and no kill cuts the host's own exit short.
    QCoro::Task<bool> hostEnded(int limitMs);

    int port_;
    Timings timings_;
    int boundPort_ = 0;
    QByteArray secret_;
    JsonLinesProcess* process_ = nullptr;
    bool serving_ = false;
    bool startAnswered_ = false;
    bool hostStopped_ = false;
    int clientCount_ = 0;
    bool stopping_ = false;
    // Ended by us: its end is no failure to report.
    bool ended_ = false;
};
