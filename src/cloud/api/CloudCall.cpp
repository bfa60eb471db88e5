#include "CloudCall.h"

#include "crypto/RSAUtil.h"

std::optional<QString> CloudCall::rsa(const QString& text, QString* error) {
    return RSAUtil::encrypt(text, error);
}
