#include "WebViewWindow.h"

#include "Paths.h"
#include "WebViewBridge.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <utility>

namespace {

const QString kBridgeObjectName = QStringLiteral("tessaroHost");
// Marks the error text that a wrapped evaluation hands back.
const QString kScriptErrorMark = QStringLiteral("\u0001script-error:");

// The cookies of one profile in the order they arrived.  The cookie store has
// no "get all" call, so the list is kept from its change signals.
class CookieMirror : public QObject {
public:
    explicit CookieMirror(QWebEngineProfile* profile) : QObject(profile) {
        QWebEngineCookieStore* store = profile->cookieStore();
        connect(store, &QWebEngineCookieStore::cookieAdded, this,
                [this](const QNetworkCookie& cookie) {
                    for (QNetworkCookie& known : cookies)
                        if (known.hasSameIdentifier(cookie)) {
                            known = cookie;
                            return;
                        }
                    cookies.append(cookie);
                });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this,
                [this](const QNetworkCookie& cookie) {
                    cookies.removeIf([&](const QNetworkCookie& known) {
                        return known.hasSameIdentifier(cookie);
                    });
                });
        store->loadAllCookies();
    }
    QList<QNetworkCookie> cookies;
};

struct ProfileEntry {
    QPointer<QWebEngineProfile> profile;
    CookieMirror* cookies = nullptr;
    QString baseUserAgent;
};

QHash<QString, ProfileEntry>& profiles() {
    static QHash<QString, ProfileEntry> map;
    return map;
}

// One profile per user-data folder, kept for the life of the process.
ProfileEntry& profileFor(const QString& folder) {
    static const bool quitHook = [] {
        // Pages must go before their profiles, which the application deletes.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            for (const QPointer<WebViewWindow>& w : WebViewWindow::openWindows())
                delete w.data();
        });
        return true;
    }();
    (void)quitHook;
    ProfileEntry& entry = profiles()[folder];
    if (!entry.profile) {
        Paths::ensureDir(folder);
        // Named after its folder's parent ("KVM", "KVMTerminal"), so each keeps its own store.
        const QString storageName = QFileInfo(QFileInfo(folder).absolutePath()).fileName();
        auto* profile = new QWebEngineProfile(storageName, qApp);
        profile->setPersistentStoragePath(folder);
        profile->setCachePath(folder + QStringLiteral("/Cache"));
        entry.profile = profile;
        entry.baseUserAgent = profile->httpUserAgent();
        entry.cookies = new CookieMirror(profile);
    }
    return entry;
}

QList<QPointer<WebViewWindow>>& registry() {
    static QList<QPointer<WebViewWindow>> list;
    return list;
}

// Defines window.chrome.webview.postMessage before any page script runs;
// messages posted before the channel is up are queued.
QString bridgeShim() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString channelJs;
    if (file.open(QIODevice::ReadOnly))
        channelJs = QString::fromUtf8(file.readAll());
    return channelJs + QStringLiteral(R"JS(
;(function () {
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  if (window.chrome && window.chrome.webview && window.chrome.webview.__tessaroBridge) return;
  var queue = [];
  var host = null;
  function send(message) {
    if (typeof message !== 'string') {
      try { message = JSON.stringify(message); } catch (e) { message = String(message); }
    }
    if (host) host.postMessage(message); else queue.push(message);
  }
  window.chrome = window.chrome || {};
  window.chrome.webview = { postMessage: send, __tessaroBridge: true };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.%1;
    while (queue.length) host.postMessage(queue.shift());
  });
})();
)JS")
                           .arg(kBridgeObjectName);
}

} // namespace

WebViewWindow::WebViewWindow(const Options& options, QWidget* parent)
    : QWidget(parent, Qt::Window), userDataFolder_(options.userDataFolder) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(options.title);
    resize(options.size);

    ProfileEntry& entry = profileFor(options.userDataFolder);
    profile_ = entry.profile;
    baseUserAgent_ = entry.baseUserAgent;

    view_ = new QWebEngineView(this);
    auto* page = new QWebEnginePage(profile_, view_);
    view_->setPage(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    auto* bridge = new WebViewBridge(this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(kBridgeObjectName, bridge);
    page->setWebChannel(channel_, QWebEngineScript::MainWorld);
    connect(bridge, &WebViewBridge::messagePosted, this, &WebViewWindow::webMessageReceived);

    QWebEngineScript shim;
    shim.setName(QStringLiteral("tessaro-bridge"));
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    shim.setSourceCode(bridgeShim());
    page->scripts().insert(shim);

    // A blank start document, so scripts can be evaluated before any page.
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
        if (ready_)
            return;
        ready_ = true;
        const auto pending = std::exchange(pending_, {});
        for (const auto& [script, done] : pending)
            runScript(script, done);
    });
    page->setUrl(QUrl(QStringLiteral("about:blank")));

    registry().append(QPointer<WebViewWindow>(this));
}

WebViewWindow::~WebViewWindow() {
    registry().removeIf([this](const QPointer<WebViewWindow>& w) { return !w || w == this; });
    // The page goes before the profile it uses.
    delete view_;
}

void WebViewWindow::setApplicationNameForUserAgent(const QString& name) {
    if (profile_)
        profile_->setHttpUserAgent(baseUserAgent_ + QLatin1Char(' ') + name);
}

void WebViewWindow::addScriptToExecuteOnDocumentCreated(const QString& script) {
    QWebEngineScript s;
    s.setName(QStringLiteral("tessaro-document-script"));
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::MainWorld);
    s.setRunsOnSubFrames(false);
    s.setSourceCode(script);
    view_->page()->scripts().insert(s);
}

void WebViewWindow::evaluateJavaScript(const QString& script, ScriptDone done) {
    if (!ready_) {
        pending_.append({script, std::move(done)});
        return;
    }
    runScript(script, done);
}

void WebViewWindow::runScript(const QString& script, const ScriptDone& done) {
    // The page's own error handling never sees our scripts' failures; they
    // come back as a text instead.
    const QString wrapped = QStringLiteral("(function () { try {\n") + script +
                            QStringLiteral("\n; return null; } catch (e) { return '") +
                            kScriptErrorMark + QStringLiteral("' + String(e); } })()");
    QPointer<WebViewWindow> self(this);
    view_->page()->runJavaScript(
        wrapped, QWebEngineScript::MainWorld, [self, done](const QVariant& result) {
            if (!done)
                return;
            const QString text = result.toString();
            if (result.typeId() == QMetaType::QString && text.startsWith(kScriptErrorMark))
                done(text.mid(kScriptErrorMark.size()));
            else
                done(std::nullopt);
        });
}

void WebViewWindow::launch(const QString& url) {
    view_->setUrl(QUrl(url));
}

void WebViewWindow::bringToForeground(bool maximized) {
    if (maximized)
        showMaximized();
    else if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

QList<QNetworkCookie> WebViewWindow::allCookies() const {
    const auto it = profiles().constFind(userDataFolder_);
    if (it == profiles().constEnd() || !it->cookies)
        return {};
    return it->cookies->cookies;
}

void WebViewWindow::closeQuietly() {
    quiet_ = true;
    close();
}

QList<QPointer<WebViewWindow>> WebViewWindow::openWindows() {
    QList<QPointer<WebViewWindow>> out;
    for (const QPointer<WebViewWindow>& w : registry())
        if (w)
            out.append(w);
    return out;
}

void WebViewWindow::closeAll() {
    for (const QPointer<WebViewWindow>& w : openWindows())
        if (w)
            w->closeQuietly();
}

void WebViewWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (!quiet_) {
        quiet_ = true;
        emit closed();
    }
}
