#pragma once

#include <QByteArray>

// How the two ends of the local gRPC link prove to each other that they hold
// the per-start secret, which itself never crosses the wire.  The tunnel
// service opens its call with a challenge; the server answers in its initial
// metadata with its proof over that challenge and a challenge of its own; the
// service's first message is its proof over both.  A listener that cannot
// answer is not the program run that started the service: it learns nothing
// of the secret and gets nothing from the service.
namespace grpcproof {

// Call metadata: the service's challenge; the server's challenge and proof.
inline constexpr char kChallengeKey[] = "x-tessaro-challenge";
inline constexpr char kProofKey[] = "x-tessaro-proof";
// Type of the service's first message, whose json field holds its proof.
inline constexpr char kProofType[] = "proof";

// 64 hex digits from the system's random source; empty when it fails.
QByteArray makeChallenge();
bool isChallenge(const QByteArray& text);

// HMAC-SHA256 under the secret, each side with a label of its own so that
// neither proof can be replayed as the other; 64 hex digits.
QByteArray serverProof(const QByteArray& secret, const QByteArray& clientChallenge,
                       const QByteArray& serverChallenge);
QByteArray clientProof(const QByteArray& secret, const QByteArray& clientChallenge,
                       const QByteArray& serverChallenge);

// Equal in length and content, compared in constant time.
bool matches(const QByteArray& expected, const QByteArray& given);

} // namespace grpcproof
