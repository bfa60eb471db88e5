#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace devicesim {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
};

// Runs ip or wg with an argument list (never a shell) to its end.  These are
// short local calls; the simulator may wait for them.
ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input = {});

// One line on standard output for whoever runs the simulator (the lab reads them).
void report(const QString& line);

inline const QString kIp = QStringLiteral("/usr/sbin/ip");
inline const QString kWg = QStringLiteral("/usr/bin/wg");
inline const QString kWireGuardGo = QStringLiteral("/usr/bin/wireguard-go");
inline const QString kAvahiPublish = QStringLiteral("/usr/bin/avahi-publish");

} // namespace devicesim
