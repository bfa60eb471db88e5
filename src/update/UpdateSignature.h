#pragma once

#include <QByteArray>
#include <QString>

// The version file carries no digest, so every package is published with a
// detached Ed25519 signature beside it (its address + ".sig", the 64
// signature bytes in Base64), made with the key whose public half is the
// build's update publisher key.
class UpdateSignature {
public:
    // Whether `signatureText` is a valid signature of `data` under the PEM
    // public key (the build's publisher key when empty).  Empty text on
    // success, else why not.
    static QString verify(const QByteArray& data, const QByteArray& signatureText,
                          const QByteArray& publicKeyPem = {});
};
