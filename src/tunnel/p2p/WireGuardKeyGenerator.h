#pragma once

#include <QString>
#include <optional>

namespace wireguard_key_generator {

// The X25519 public key of a Base64 private key, in standard Base64: what
// `wg pubkey` prints for it.  Nothing (and *error set) for a key that is not
// 32 bytes of Base64.
std::optional<QString> generatePublicKey(const QString& privateKey, QString* error = nullptr);

} // namespace wireguard_key_generator
