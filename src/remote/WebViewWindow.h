#pragma once

#include "core/process/ConsoleProtocol.h"

#include <QJsonValue>
#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class ConsoleProcess;

// One web-view window of the console process: this side keeps what the
// program asks of the window and hears what its page does.  Pages reach the
// program through window.chrome.webview.postMessage; the program reaches pages
// by script evaluation.  Like a window, it deletes itself once closed.
class WebViewWindow : public QObject {
    Q_OBJECT
public:
    using Options = consoleproto::WindowOptions;
    using ScriptDone = consoleproto::ScriptDone;
    // Called with what the script's last expression gave.
    using ScriptValue = std::function<void(const QJsonValue& value)>;

    // Opens the window in the running console process, or starts one.
    explicit WebViewWindow(const Options& options, QObject* parent = nullptr);
    ~WebViewWindow() override;

    // Appended to the profile's user agent ("Tessaro/1.0.0").
    void setApplicationNameForUserAgent(const QString& name);
    // Runs in every document the window loads by navigation, at its creation.
    void addScriptToExecuteOnDocumentCreated(const QString& script);
    // Evaluates a script in the current page; a thrown error comes back as text.
    void evaluateJavaScript(const QString& script, ScriptDone done = {});
    // Evaluates an expression as it stands and hands back its value.
    void evaluateForValue(const QString& script, ScriptValue done);
    void launch(const QString& url);
    // Writes one of the console's own pages ("connecting", "waiting",
    // "error") in the current language, then runs `then` in it.
    void showLocalPage(const QString& name, const QString& then);
    void show();
    // Raises and focuses the window, maximised when asked.
    void bringToForeground(bool maximized);
    // Every cookie the window's profile holds, in the order they arrived: while
    // a "login_success" is handled, as the console read them for it.
    QList<QNetworkCookie> allCookies() const { return cookies_; }
    // Asks the user where a download goes, in the console process's save-file
    // dialog in front of this window (one at a time: a second ask while one
    // is open raises it and gets none).  `done` gets the path, or none when
    // cancelled or the window is gone.
    void chooseSaveTarget(const QString& suggestedName,
                          std::function<void(const std::optional<QString>&)> done);
    // Closes without the close notification (the program closes it itself).
    void closeQuietly();
    // Closes as the window's close button does: the notification follows.
    void close();

    // The window as the console process last reported it.
    QString windowTitle() const { return windowTitle_; }
    QSize size() const { return size_; }
    bool isVisible() const { return visible_; }
    bool isMaximized() const { return maximized_; }
    QString url() const { return url_; }
    QString title() const { return title_; }
    QString userDataFolder() const { return userDataFolder_; }
    // The console process showing the window; 0 once it is gone.
    qint64 processId() const;

    // Every open web-view window (console and terminal).
    static QList<QPointer<WebViewWindow>> openWindows();
    // Closes every open window quietly.
    static void closeAll();

signals:
    // A message a page posted.
    void webMessageReceived(const QString& message);
    void urlChanged(const QString& url);
    void titleChanged(const QString& title);
    void stateChanged();
    // The user closed the window, or the console process ended.
    void closed();
    // The console process could not be started (the reason in the text).
    void failed(const QString& reason);

private:
    friend class ConsoleProcess;
    int id_;
    QPointer<ConsoleProcess> process_;
    QString userDataFolder_;
    QString url_;
    QString title_;
    QString windowTitle_;
    QSize size_;
    bool visible_ = false;
    bool maximized_ = false;
    QList<QNetworkCookie> cookies_;
    bool ended_ = false;
    void send(const char* command, QJsonObject fields);
    // A command that is answered; `answer` gets an empty object when there is none.
    void call(const char* command, QJsonObject fields,
              std::function<void(const QJsonObject&)> answer);
    // The window is gone on the other side (closed, or its process ended).
    void end(bool notify);
};
