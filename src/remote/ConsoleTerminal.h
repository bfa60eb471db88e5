#pragma once

#include "remote/WebViewManagerOptions.h"
#include "remote/WebViewWindow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

// The device's terminal in a window of its own, beside the console.  It is
// not remembered: closing every web-view window closes it with the console.
namespace console_terminal {

inline const QString kUserAgentName = QStringLiteral("Terminal/1.0.0");

struct Context {
    // The device's address in the tunnel.
    QString channelIp;
    WebViewManagerOptions::AvailabilityCheck availabilityCheck;
    // Every message the terminal page posts, with the window that posted it.
    std::function<void(const QString&, QPointer<WebViewWindow>)> onMessage;
    // The window's parent and the context of its connections.
    QObject* owner = nullptr;
};

void open(const Context& context);

} // namespace console_terminal
