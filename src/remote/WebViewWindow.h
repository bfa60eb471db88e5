#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

// One web-view window: a top-level window holding a web view whose profile
// keeps its data in a user-data folder.  Pages reach the program through
// window.chrome.webview.postMessage (a shim over a web channel); the program
// reaches pages by script evaluation.
class WebViewWindow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QSize size;
        QString userDataFolder;
    };

    // Called with the error text of a failed evaluation, none on success.
    using ScriptDone = std::function<void(const std::optional<QString>& error)>;

    explicit WebViewWindow(const Options& options, QWidget* parent = nullptr);
    ~WebViewWindow() override;

    // Appended to the profile's user agent ("Tessaro/1.0.0").
    void setApplicationNameForUserAgent(const QString& name);
    // Runs in every document the window loads by navigation, at its creation.
    void addScriptToExecuteOnDocumentCreated(const QString& script);
    // Evaluates a script in the current page; a thrown error comes back as text.
    void evaluateJavaScript(const QString& script, ScriptDone done = {});
    void launch(const QString& url);
    // Raises and focuses the window, maximised when asked.
    void bringToForeground(bool maximized);
    // Every cookie the window's profile holds, in the order they arrived.
    QList<QNetworkCookie> allCookies() const;
    // Closes without the close notification (the program closes it itself).
    void closeQuietly();

    QWebEngineView* view() const { return view_; }
    QWebEngineProfile* profile() const { return profile_; }
    QString userDataFolder() const { return userDataFolder_; }

    // Every open web-view window (console and terminal).
    static QList<QPointer<WebViewWindow>> openWindows();
    // Closes every open window quietly.
    static void closeAll();

signals:
    // A message a page posted.
    void webMessageReceived(const QString& message);
    // The user closed the window.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWebEngineProfile* profile_;
    QWebEngineView* view_;
    QWebChannel* channel_;
    QString userDataFolder_;
    QString baseUserAgent_;
    bool quiet_ = false;
    // Scripts wait for the blank start document; after it they run at once.
    bool ready_ = false;
    QList<std::pair<QString, ScriptDone>> pending_;
    void runScript(const QString& script, const ScriptDone& done);
};
