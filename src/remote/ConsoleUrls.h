#pragma once

#include <QString>
#include <optional>

// The device's pages the console windows open.  The token is percent-encoded
// where it holds reserved characters; an absent one is the text null.
namespace console_urls {

// The console page of a device address ("" without one).
QString console(const QString& channelIp, const std::optional<QString>& token);
QString terminal(const QString& channelIp, const std::optional<QString>& token);

} // namespace console_urls
