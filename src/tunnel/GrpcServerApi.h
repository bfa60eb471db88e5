#pragma once

// Kept apart from GrpcServer.h: gRPC's C headers declare a struct named
// grpc_server, so no file may see both them and this namespace.

#include "tunnel/ChatMessage.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>

class GrpcServer;
class ServiceHost;

// The program's handle on the current server.  The servers of a run are a service of its
// host: each run (each test) starts with none, and the host's end ends what still runs.
namespace grpc_server {

constexpr int kDefaultPort = 50056;
constexpr int kStopNoticeMs = 200;

// Receives every incoming message on the event loop; set by the dispatcher
// when a worker announces itself.  Messages arriving while unset are dropped.
std::function<void(const tunnelchat::Message&)>& messageForwarder();

// The composition makes the service in its order (before the tunnel control that uses it).
void makeIn(ServiceHost& host);

// The current server, or null.
std::shared_ptr<GrpcServer> currentServer();

// Port of the servers started from now on (tests: 0 picks a free one).
void setListenPort(int port);
int listenPort();

// Stops a running server (and waits for one still shutting down), then
// starts a new one and makes it current.
QCoro::Task<> startGrpcServer();
// The stop notice, 200 ms, then the current server's shutdown (not waited
// for) and no current server.
QCoro::Task<> stopGrpcServer();
// The program's end: waits for the servers still shutting down, for at most
// limitMs, then ends their hosts; true when they all ended in time.
QCoro::Task<bool> endPendingStops(int limitMs);
// A teardown that meets a server still starting: its host is ended and the
// start fails (the teardown follows at once).
void abandonStart();
void sendMessageWithStop();
// A "configuration" push to every connected client; nothing without a server.
void sendMessageToClients(qint64 id, const QString& text);
// SIGINT while a server runs: stop it.  Called once the console's teardown
// (which stops the server with its notice) has had its turn.
void onProcessSignal();

} // namespace grpc_server
