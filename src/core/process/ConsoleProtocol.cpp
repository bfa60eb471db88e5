#include "core/process/ConsoleProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace consoleproto {

QString scriptLiteral(const QString& text) {
    // A one-element array is the shortest way to get QJsonDocument to quote a string.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    // U+2028/U+2029 end a line in older JavaScript string literals.
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

} // namespace consoleproto
