#pragma once

#include "tunnel/p2p/P2PStep.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// The requests and answers of the device control channel, without a socket:
// what each step sends and expects, and what the answers give.
namespace p2p_protocol {

// The computer's side ("clientParams").
inline const QString kPublicIP = QStringLiteral("publicIP");
inline const QString kPublicPort = QStringLiteral("publicPort");
inline const QString kWanIP = QStringLiteral("wanIP");
inline const QString kWireGuardPort = QStringLiteral("wireGuardPort");
inline const QString kWireGuardPublicKey = QStringLiteral("wireGuardPublicKey");
inline const QString kHandshakeStatus = QStringLiteral("handshakeStatus");
inline const QString kNetworkResult = QStringLiteral("networkResult");

// The device's side ("serverParams"), as its "/get/network" answer names them.
inline const QString kServerPublicIP = QStringLiteral("serverPublicIP");
inline const QString kServerPublicPort = QStringLiteral("serverPublicPort");
inline const QString kServerWanIP = QStringLiteral("serverWanIP");
inline const QString kServerWireGuardPort = QStringLiteral("serverWireGuardPort");
inline const QString kServerWireGuardPublicKey = QStringLiteral("serverWireGuardPublicKey");
const QStringList& serverKeys();

// Empty texts, no handshake, and the given network result (the empty text at
// construction, false after a reset).
QJsonObject initialClientParams(const QJsonValue& networkResult);
QJsonObject initialServerParams();

// The request path of a step, and its answer's "api"; empty for complete.
QString requestPath(P2PStep step);
QString expectedAnswer(P2PStep step);

// The request of a step, members in wire order ("{}" for complete).  A local
// attempt gives the LAN address and the interface's listen port.
QByteArray request(P2PStep step, const QJsonObject& clientParams, bool local,
                   const QString& listenPort);

// Whether a "/get/network" answer carries every server value as a text.
bool hasServerValues(const QJsonObject& answer);
// Both ends behind the same public address, and a LAN address known.
bool isLocal(const QJsonObject& clientParams, const QJsonObject& serverParams);
// Where the direct peer is reached: the device's LAN address and WireGuard
// port for a local attempt, else its public address and port.
QString directEndpoint(const QJsonObject& serverParams, bool local);

} // namespace p2p_protocol
