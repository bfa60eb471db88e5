#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The computer's own address on the local network: the IPv4 address of the
// interface that carries the IPv4 default route.  Linux has neither ipconfig
// nor route print; the kernel's route table (/proc/net/route) names that
// interface and QNetworkInterface gives its address.
class GatewayUtil {
public:
    static inline const QString kLogPrefix = QStringLiteral("[gateway-util]--->");

    // Where the lookup reads from; tests give fixtures.  An empty Source
    // stands for the system's.
    struct Source {
        // The text of /proc/net/route, or nothing when it cannot be read
        // (*error says why).
        std::function<std::optional<QByteArray>(QString* error)> readRouteTable;
        // The addresses of a named interface.
        std::function<QList<QHostAddress>(const QString& interfaceName)> interfaceAddresses;
    };
    using LogSink = std::function<void(const QString& line)>;

    // Remembers the sink for the log lines of this thread's lookups and
    // returns getLinuxGateway().
    static std::optional<QString> getGateway(LogSink uiSendPort, const Source& source = {});
    static std::optional<QString> getLinuxGateway(const Source& source = {});

    // The interface of the IPv4 default route of a /proc/net/route text
    // (destination and mask 0, route up, lowest metric), or nothing.
    static std::optional<QString> defaultRouteInterface(const QByteArray& routeTable);

    static Source systemSource();

private:
    static void printAction(const QString& text);
};
