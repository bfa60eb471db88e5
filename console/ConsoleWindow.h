#pragma once

#include "core/process/ConsoleProtocol.h"

#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QFileDialog;
class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

// One web-view window: a top-level window holding a web view whose profile
// keeps its data in a user-data folder.  Pages reach the program through
// window.chrome.webview.postMessage (a shim over a web channel); the program
// reaches pages by script evaluation.
class ConsoleWindow : public QWidget {
    Q_OBJECT
public:
    using Options = consoleproto::WindowOptions;
    using ScriptDone = consoleproto::ScriptDone;
    // Called with what the script's last expression gave.
    using ScriptValue = std::function<void(const QVariant& value)>;

    explicit ConsoleWindow(const Options& options, QWidget* parent = nullptr);
    ~ConsoleWindow() override;

    // Appended to the profile's user agent ("Tessaro/1.0.0").
    void setApplicationNameForUserAgent(const QString& name);
    // Runs in every document the window loads by navigation, at its creation.
    void addScriptToExecuteOnDocumentCreated(const QString& script);
    // Evaluates a script in the current page; a thrown error comes back as text.
    void evaluateJavaScript(const QString& script, ScriptDone done = {});
    // Evaluates an expression as it stands and hands back its value.
    void evaluateForValue(const QString& script, ScriptValue done);
    void launch(const QString& url);
    // Raises and focuses the window, maximised when asked.
    void bringToForeground(bool maximized);
    // Every cookie the window's profile holds, in the order they arrived.
    QList<QNetworkCookie> allCookies() const;
    // The same, once the store holds every cookie the page itself sees now:
    // a cookie the page has just set reaches the profile's store a moment
    // after the page goes on.  Waits at most `limitMs`; nothing when the
    // window goes first.
    void readCookies(int limitMs, std::function<void(const QList<QNetworkCookie>&)> done);
    // Asks where a download goes, in a save-file dialog of this window's own
    // (in front of it, modal to it; none when cancelled or the window goes).
    // One at a time: while one is open it is raised and a second ask gets none.
    void chooseSaveTarget(const QString& suggestedName,
                          std::function<void(const std::optional<QString>&)> done);
    // Closes without the close notification (the program closes it itself).
    void closeQuietly();

    QWebEngineView* view() const { return view_; }
    QWebEngineProfile* profile() const { return profile_; }
    QString userDataFolder() const { return userDataFolder_; }

signals:
    // A message a page posted.
    void webMessageReceived(const QString& message);
    // The page moved to another address or took another title.
    void urlChanged(const QString& url);
    void titleChanged(const QString& title);
    // The profile's cookies changed.
    void cookiesChanged();
    // Shown, hidden, resized, maximised or retitled.
    void stateChanged();
    // The user closed the window.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWebEngineProfile* profile_;
    QWebEngineView* view_;
    QWebChannel* channel_;
    QString userDataFolder_;
    QString baseUserAgent_;
    bool quiet_ = false;
    QPointer<QFileDialog> saveDialog_;
    // Scripts and navigations wait for the blank start document, in the order
    // they came (a navigation ahead of it would take the scripts meant for
    // the page before it); after it they run at once.
    bool ready_ = false;
    QList<std::function<void()>> pending_;
    void whenReady(std::function<void()> step);
    void run(const QString& script, ScriptValue done);
};
