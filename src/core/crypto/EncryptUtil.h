#pragma once

#include "base/ServiceHost.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// AES-256-CBC protection of the secrets stored on this computer.  The key comes
// from the computer name, the machine identifier and the build's salt, so a
// record is of no use on another computer.  A record is Base64 of the compact
// JSON text {"data": Base64(ciphertext), "iv": Base64(iv)}.
class EncryptUtil {
public:
    // The run's instance (a ServiceHost service), keyed from this computer's facts when it
    // is made.
    static EncryptUtil& instance() { return ServiceHost::get<EncryptUtil>(); }
    // Keyed from this computer's facts and the build's salt; without the facts, no key.
    static std::unique_ptr<EncryptUtil> makeService();

    // An instance for the given machine (tests use it as a foreign computer).
    EncryptUtil(const QString& computerName, const QString& machineId, const QString& salt);
    // No key: nothing can be protected.
    EncryptUtil() = default;

    // First 32 characters of Base64(SHA-256(UTF-8(computerName + machineId + salt))).
    static QByteArray deriveKey(const QString& computerName, const QString& machineId,
                                const QString& salt);

    // False when the computer's facts could not be read: nothing can be protected.
    bool hasKey() const { return !key_.isEmpty(); }

    // The protected record of the text, each with a fresh initialisation vector;
    // none for none or on an error.
    std::optional<QString> encrypt(const std::optional<QString>& text) const;
    // The secret of a record; none for none or when it cannot be opened.
    std::optional<QString> decrypt(const std::optional<QString>& record) const;

private:
    QByteArray key_;
};
