/*
 * Turns the stored channel index into a ChannelType and into a name, and tells the China channels
 * apart from the rest.
 */
#include "core/config/ChannelType.h"

#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"

QString channelTypeName(ChannelType type) {
    switch (type) {
    case ChannelType::dev:
        return QStringLiteral("dev");
    case ChannelType::test:
        return QStringLiteral("test");
    case ChannelType::release:
        return QStringLiteral("release");
    case ChannelType::cntest:
        return QStringLiteral("cntest");
    case ChannelType::cnrelease:
        return QStringLiteral("cnrelease");
    case ChannelType::obl:
        return QStringLiteral("obl");
    }
    return QStringLiteral("dev");
}

ChannelType currentChannelType() {
    // Read on every call: the log view may switch the channel at run time.
    const int index = SpUtil::getInstance().getInt(StorageTool::kChannelType);
    // The stored value is a plain integer, so anything outside 0 (dev) to 5 (obl), such as 7 or
    // -1, is read as dev rather than cast to an enum value with no name.
    if (index < static_cast<int>(ChannelType::dev) || index > static_cast<int>(ChannelType::obl))
        return ChannelType::dev;
    return static_cast<ChannelType>(index);
}

bool isChinaChannel(ChannelType type) {
    return type == ChannelType::cntest || type == ChannelType::cnrelease;
}
