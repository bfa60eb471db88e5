#include "TunnelServiceProtocol.h"

#include <QJsonDocument>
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
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.=+-]{0,14}$"));
    return pattern.match(name).hasMatch();
}

QByteArray encodeLine(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> decodeLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace tunnelproto
