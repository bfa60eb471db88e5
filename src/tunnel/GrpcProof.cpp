/*
 * Builds and checks the challenge-response proofs. proof computes a hex HMAC-SHA256 over the
 * side's label and both challenges, joined by newlines. matches compares a locally computed proof
 * with the one received.
 */
#include "tunnel/GrpcProof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace grpcproof {

namespace {
constexpr int kChallengeBytes = 32;

QByteArray proof(const char* label, const QByteArray& secret, const QByteArray& clientChallenge,
                 const QByteArray& serverChallenge) {
    // An empty secret yields an empty proof, which matches never accepts.
    if (secret.isEmpty())
        return {};
    const QByteArray message = QByteArray(label) + '\n' + clientChallenge + '\n' + serverChallenge;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed HMAC also yields an empty proof.
    if (!HMAC(EVP_sha256(), secret.constData(), int(secret.size()),
              reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()),
              digest, &length))
        return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}
} // namespace

QByteArray makeChallenge() {
    unsigned char bytes[kChallengeBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    // The 32 random bytes become 64 lowercase hex digits, the form isChallenge accepts.
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
}

bool isChallenge(const QByteArray& text) {
    // Only the exact output form of makeChallenge passes; uppercase digits or another length are
    // refused.
    if (text.size() != 2 * kChallengeBytes)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

QByteArray serverProof(const QByteArray& secret, const QByteArray& clientChallenge,
                       const QByteArray& serverChallenge) {
    return proof("tessaro gRPC server", secret, clientChallenge, serverChallenge);
}

QByteArray clientProof(const QByteArray& secret, const QByteArray& clientChallenge,
                       const QByteArray& serverChallenge) {
    return proof("tessaro tunnel service", secret, clientChallenge, serverChallenge);
}

bool matches(const QByteArray& expected, const QByteArray& given) {
    // The lengths are compared first because CRYPTO_memcmp reads the given size from both buffers;
    // only the content comparison is constant-time.
    return !expected.isEmpty() && expected.size() == given.size() &&
           CRYPTO_memcmp(expected.constData(), given.constData(), size_t(expected.size())) == 0;
}

} // namespace grpcproof
