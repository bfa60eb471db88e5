#include "tunnel/TunnelServiceProtocol.h"

#include <QRegularExpression>

namespace tunnelproto {

const QStringList& stageNames() {
    static const QStringList names = {QStringLiteral("connected"),
                                      QStringLiteral("connecting"),
                                      QStringLiteral("disconnecting"),
                                      QStringLiteral("disconnected"),
                                      QStringLiteral("waitingConnection"),
                                      QStringLiteral("authenticating"),
                                      QStringLiteral("reconnect"),
                                      QStringLiteral("noConnection"),
                                      QStringLiteral("preparing"),
                                      QStringLiteral("denied"),
                                      QStringLiteral("exiting")};
    return names;
}

bool isStageName(const QString& name) {
    return stageNames().contains(name);
}

bool isValidInterfaceName(const QString& name) {
    // Anchored whole: "$" alone also matches before a final newline.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_][A-Za-z0-9_.=+-]{0,14}")));
    return pattern.match(name).hasMatch();
}

} // namespace tunnelproto
