/*
 * Adds the current date and kPrefix to the text and sends it as a map tagged kPrintLog through the
 * port; without a port the line is discarded.
 */
#include "tunnel/p2p/P2PActionLog.h"

#include "core/util/DateTimeUtil.h"
#include "tunnel/P2PWorkerTags.h"

#include <QVariantMap>

namespace p2p_action_log {

void print(const UiSendPort& uiSendPort, const QString& text) {
    if (!uiSendPort)
        return;
    uiSendPort(
        QVariantMap{{QStringLiteral("tag"), p2p_tags::kPrintLog},
                    {QStringLiteral("data"), QStringLiteral("[") + DateTimeUtil::getCurrDateTime() +
                                                 QStringLiteral("]-") + kPrefix + text}});
}

} // namespace p2p_action_log
