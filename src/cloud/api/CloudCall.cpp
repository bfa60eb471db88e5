/*
 * The RSA step of CloudCall::runWithSecrets, forwarding to RSAUtil::encrypt.
 */
#include "cloud/api/CloudCall.h"

#include "core/crypto/RSAUtil.h"

std::optional<QString> CloudCall::rsa(const QString& text, QString* error) {
    return RSAUtil::encrypt(text, error);
}
