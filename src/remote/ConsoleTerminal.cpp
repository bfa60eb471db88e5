/*
 * Opens the device's terminal page in a new web-view window, parented to the context's owner and
 * signed in with the stored device token. The runtime check runs beside the opening and only
 * warns, while every message the page posts goes to the context's handler together with a guard on
 * the window.
 */
#include "remote/ConsoleTerminal.h"

#include "core/Paths.h"
#include "core/process/Console.h"
#include "core/storage/StorageTool.h"
#include "l10n/S.h"
#include "remote/ConsoleUrls.h"
#include "uikit/overlay/UIToast.h"

namespace console_terminal {

void open(const Context& context) {
    const QString folder = Paths::terminalWebViewDataDir();
    // Started and not awaited: the window opens whatever the check answers, and a false answer
    // adds only a warning toast.
    [](WebViewManagerOptions::AvailabilityCheck check) -> QCoro::Task<> {
        if (!co_await check())
            UIToast::showWarningMsg(S::current().error_crateWebview());
    }(context.availabilityCheck);
    try {
        auto* terminal =
            new WebViewWindow({S::current().device_kvmTernminal(), QSize(800, 600), folder},
                              context.owner); // deletes itself on close
        terminal->setApplicationNameForUserAgent(kUserAgentName);
        // The guard turns null once the window has deleted itself, so a handler that keeps it can
        // tell the window is gone.
        QPointer<WebViewWindow> guard(terminal);
        QObject::connect(terminal, &WebViewWindow::webMessageReceived, context.owner,
                         [onMessage = context.onMessage, guard](const QString& message) {
                             onMessage(message, guard);
                         });
        // A failure reported by the window is logged and shown as the same warning the
        // availability check uses.
        QObject::connect(terminal, &WebViewWindow::failed, context.owner,
                         [](const QString& reason) {
                             printConsoleLine(QStringLiteral("WebView 创建失败: ") + reason);
                             UIToast::showWarningMsg(S::current().error_crateWebview());
                         });
        terminal->show();
        terminal->launch(console_urls::terminal(context.channelIp, StorageTool::deviceToken()));
    } catch (const std::exception& e) {
        printConsoleLine(QStringLiteral("WebView 创建失败: ") + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace console_terminal
