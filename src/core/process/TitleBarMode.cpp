/*
 * Parses title-bar mode: the marker plus an integer window id, otherwise none. A third argument
 * that is not an integer, such as "x", leaves extra at 0.
 */
#include "core/process/TitleBarMode.h"

std::optional<TitleBarMode> TitleBarMode::fromArguments(const QStringList& arguments) {
    if (arguments.size() < 2 || arguments.at(0) != kArgument)
        return std::nullopt;
    bool ok = false;
    TitleBarMode mode;
    mode.windowId = arguments.at(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (arguments.size() > 2) {
        const qint64 extra = arguments.at(2).toLongLong(&ok);
        mode.extra = ok ? extra : 0;
    }
    return mode;
}
