#include "core/util/AppIcon.h"

#include <QRegularExpression>

QString AppIcon::modleIcon(const QString& model) {
    // Keeps a code from the cloud or an mDNS answer from pointing outside the icons.
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z_-][0-9A-Za-z_.-]*")));
    const bool safe = plain.match(model).hasMatch() && !model.contains(QLatin1String(".."));
    return QStringLiteral("asset/png/icons/") + (safe ? model : QStringLiteral("unknown")) +
           QStringLiteral(".png");
}
