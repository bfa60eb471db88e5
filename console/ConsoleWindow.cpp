/*
 * Builds each web-view window: a QWebEngineView whose page uses a profile shared by every window
 * on the same user-data folder, with a web channel and a document-creation shim that carry page
 * messages out as webMessageReceived. Evaluations and navigations go through whenReady, which
 * queues them until the blank start document has loaded, then runs them in order. Cookies come
 * from a per-profile CookieMirror fed by the store's signals; readCookies waits for it to catch up
 * with document.cookie. A file-wide registry of live windows lets a quit hook delete pages before
 * the application deletes their profiles, and an accessibility hook, installed once, reports
 * windows as frames and moves focus from the view to the page's focused element.
 */
#include "console/ConsoleWindow.h"

#include "console/WebViewBridge.h"
#include "core/Paths.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Read as a window (a frame named by its title), not as a bare container.
QAccessibleInterface* windowAccessible(const QString& className, QObject* object) {
    // Only ConsoleWindow widgets get this interface; nullptr leaves every other object to Qt's own
    // factories.
    if (className == QLatin1String("ConsoleWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

// The engine's view takes the keyboard as a nameless filler around the page:
// when it does, a reader is told of what has the focus inside the page
// instead, or of nothing while the page has none yet (its own focus follows).
QAccessible::UpdateHandler previousUpdateHandler = nullptr;

// Walks up to the nearest QWebEngineView and stops there: true only when the object is that view
// or its focus proxy.
bool isWebViewFocusProxy(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    for (QWidget* up = widget; up; up = up->parentWidget())
        if (auto* view = qobject_cast<QWebEngineView*>(up))
            return view == widget || view->focusProxy() == widget;
    return false;
}

// The innermost focused object below `iface`, when it has a name.
QAccessibleInterface* focusedInside(QAccessibleInterface* iface) {
    // Follows focusChild down at most 64 levels, stopping when there is none or it returns the
    // same interface.
    QAccessibleInterface* inner = iface;
    for (int depth = 0; depth < 64; ++depth) {
        QAccessibleInterface* next = inner->focusChild();
        if (!next || next == inner)
            break;
        inner = next;
    }
    // Null when nothing lies below the view or the innermost object has no name.
    if (inner == iface || inner->text(QAccessible::Name).isEmpty())
        return nullptr;
    return inner;
}

// Declared ahead because the two functions use each other: forwardUpdate reinstalls
// onAccessibilityUpdate.
void forwardUpdate(QAccessibleEvent* event);

void onAccessibilityUpdate(QAccessibleEvent* event) {
    // A focus event on the view or its proxy is replaced by one on the page's inner element, or
    // dropped when there is none.
    if (event->type() == QAccessible::Focus && isWebViewFocusProxy(event->object())) {
        QAccessibleInterface* view = event->accessibleInterface();
        QAccessibleInterface* inner = view ? focusedInside(view) : nullptr;
        if (!inner)
            return;
        QAccessibleEvent focus(inner, QAccessible::Focus);
        forwardUpdate(&focus);
        return;
    }
    forwardUpdate(event);
}

// A handler that was installed before this one receives the event unchanged.
void forwardUpdate(QAccessibleEvent* event) {
    if (previousUpdateHandler) {
        previousUpdateHandler(event);
        return;
    }
    // The platform's own delivery runs while no handler is installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    // Reinstalled so the next event comes back through onAccessibilityUpdate.
    QAccessible::installUpdateHandler(onAccessibilityUpdate);
}

// The name the bridge object is registered under, and the one the shim looks up in
// channel.objects.
const QString kBridgeObjectName = QStringLiteral("tessaroHost");
// Marks the error text that a wrapped evaluation hands back.
const QString kScriptErrorMark = QStringLiteral("\u0001script-error:");

// The cookies of one profile in the order they arrived.  The cookie store has
// no "get all" call, so the list is kept from its change signals.
class CookieMirror : public QObject {
    Q_OBJECT
public:
    // Parented to the profile, so it lives exactly as long as the profile does.
    explicit CookieMirror(QWebEngineProfile* profile) : QObject(profile) {
        QWebEngineCookieStore* store = profile->cookieStore();
        connect(store, &QWebEngineCookieStore::cookieAdded, this,
                [this](const QNetworkCookie& cookie) {
                    // A cookie with the same name, domain and path replaces the known one in
                    // place, keeping its first arrival position; a new one is appended.
                    for (QNetworkCookie& known : cookies)
                        if (known.hasSameIdentifier(cookie)) {
                            known = cookie;
                            emit changed();
                            return;
                        }
                    cookies.append(cookie);
                    emit changed();
                });
        connect(store, &QWebEngineCookieStore::cookieRemoved, this,
                [this](const QNetworkCookie& cookie) {
                    // changed is emitted only when something was actually removed.
                    if (cookies.removeIf([&](const QNetworkCookie& known) {
                            return known.hasSameIdentifier(cookie);
                        }) > 0)
                        emit changed();
                });
        // Makes the store emit cookieAdded for its persisted cookies, which fills the mirror.
        store->loadAllCookies();
    }
    QList<QNetworkCookie> cookies;

signals:
    void changed();
};

// Every live ConsoleWindow, for the quit hook; constructors add and destructors remove.
QList<QPointer<ConsoleWindow>>& registry() {
    static QList<QPointer<ConsoleWindow>> list;
    return list;
}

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
    // Runs once, on the first call, whichever window asks first.
    static const bool quitHook = [] {
        // Pages must go before their profiles, which the application deletes.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            // Copied because each delete runs a destructor that removes entries from the registry.
            const QList<QPointer<ConsoleWindow>> open = registry();
            for (const QPointer<ConsoleWindow>& w : open)
                delete w.data();
        });
        return true;
    }();
    (void)quitHook;
    // operator[] makes an empty entry on first ask; a null profile, new or deleted, is made anew
    // below.
    ProfileEntry& entry = profiles()[folder];
    if (!entry.profile) {
        Paths::ensureDir(folder);
        // Named after its folder's parent ("KVM", "KVMTerminal"), so each keeps its own store.
        const QString storageName = QFileInfo(QFileInfo(folder).absolutePath()).fileName();
        // Owned by the application object, not by any window, so closing the last window keeps the
        // profile.
        auto* profile = new QWebEngineProfile(storageName, qApp);
        profile->setPersistentStoragePath(folder);
        profile->setCachePath(folder + QStringLiteral("/Cache"));
        entry.profile = profile;
        // Taken before any change, so each setApplicationNameForUserAgent appends to this original
        // rather than to an earlier suffix.
        entry.baseUserAgent = profile->httpUserAgent();
        entry.cookies = new CookieMirror(profile);
    }
    return entry;
}

// Defines window.chrome.webview.postMessage before any page script runs;
// messages posted before the channel is up are queued.
QString bridgeShim() {
    // The web channel client script from Qt's resource goes ahead of the shim, which calls its
    // QWebChannel.
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString channelJs;
    if (file.open(QIODevice::ReadOnly))
        channelJs = QString::fromUtf8(file.readAll());
    // The shim installs once per document, turns non-string messages into JSON text, and retries
    // the channel every 20 ms up to 500 times (about 10 seconds); messages posted meanwhile stay
    // queued.
    return channelJs + QStringLiteral(R"JS(
;(function () {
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
  // The channel's transport may come a moment after the document: messages
  // wait for it.
  function connect(tries) {
    if (typeof qt !== 'undefined' && qt.webChannelTransport) {
      new QWebChannel(qt.webChannelTransport, function (channel) {
        host = channel.objects.%1;
        while (queue.length) host.postMessage(queue.shift());
      });
    } else if (tries > 0) {
      setTimeout(function () { connect(tries - 1); }, 20);
    }
  }
  connect(500);
})();
)JS")
                           .arg(kBridgeObjectName);
}

} // namespace

ConsoleWindow::ConsoleWindow(const Options& options, QWidget* parent)
    : QWidget(parent, Qt::Window), userDataFolder_(options.userDataFolder) {
    // Runs once per process, on the first window.
    static const bool accessible = [] {
        QAccessible::installFactory(windowAccessible);
        previousUpdateHandler = QAccessible::installUpdateHandler(onAccessibilityUpdate);
        return true;
    }();
    Q_UNUSED(accessible);
    // The window deletes itself once closed; ConsoleHost relies on this and only keeps QPointers.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(options.title);
    resize(options.size);

    // Shared with every other window on the same folder: cookies, storage and user agent are
    // common to them.
    ProfileEntry& entry = profileFor(options.userDataFolder);
    profile_ = entry.profile;
    baseUserAgent_ = entry.baseUserAgent;

    view_ = new QWebEngineView(this);
    // Parented to the view, so deleting view_ deletes the page.
    auto* page = new QWebEnginePage(profile_, view_);
    view_->setPage(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    auto* bridge = new WebViewBridge(this);
    channel_ = new QWebChannel(this);
    // Pages in the main world reach the bridge under kBridgeObjectName, the name the shim looks
    // for.
    channel_->registerObject(kBridgeObjectName, bridge);
    page->setWebChannel(channel_, QWebEngineScript::MainWorld);
    connect(bridge, &WebViewBridge::messagePosted, this, &ConsoleWindow::webMessageReceived);

    // Added at document creation in the top frame only, so subframes get no chrome.webview of
    // their own.
    QWebEngineScript shim;
    shim.setName(QStringLiteral("tessaro-bridge"));
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    shim.setSourceCode(bridgeShim());
    page->scripts().insert(shim);

    // A blank start document, so scripts can be evaluated before any page.
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool) {
        // Only the first load, the blank start document, releases the queue; later loads do
        // nothing here.
        if (ready_)
            return;
        ready_ = true;
        // pending_ is emptied before the steps run; steps queued through whenReady during them run
        // at once, since ready_ is already true.
        const auto pending = std::exchange(pending_, {});
        for (const auto& step : pending)
            step();
    });
    connect(page, &QWebEnginePage::urlChanged, this,
            [this](const QUrl& url) { emit urlChanged(url.toString()); });
    connect(page, &QWebEnginePage::titleChanged, this, &ConsoleWindow::titleChanged);
    connect(entry.cookies, &CookieMirror::changed, this, &ConsoleWindow::cookiesChanged);
    page->setUrl(QUrl(QStringLiteral("about:blank")));

    // Registered so the quit hook can delete it before its profile.
    registry().append(QPointer<ConsoleWindow>(this));
}

ConsoleWindow::~ConsoleWindow() {
    // Also drops entries whose window is already gone.
    registry().removeIf([this](const QPointer<ConsoleWindow>& w) { return !w || w == this; });
    // The page goes before the profile it uses.
    delete view_;
}

void ConsoleWindow::setApplicationNameForUserAgent(const QString& name) {
    // The profile is shared, so the new agent applies to every window on the same folder, e.g.
    // base agent plus " Tessaro/1.0.0".
    if (profile_)
        profile_->setHttpUserAgent(baseUserAgent_ + QLatin1Char(' ') + name);
}

void ConsoleWindow::addScriptToExecuteOnDocumentCreated(const QString& script) {
    QWebEngineScript s;
    s.setName(QStringLiteral("tessaro-document-script"));
    s.setInjectionPoint(QWebEngineScript::DocumentCreation);
    s.setWorldId(QWebEngineScript::MainWorld);
    s.setRunsOnSubFrames(false);
    s.setSourceCode(script);
    // Only documents created after this call run it; the current one does not.
    view_->page()->scripts().insert(s);
}

// The script runs as a function body, so its value is discarded: null on success, the marked text
// on a throw. E.g. "throw 'x'" returns the mark plus "x", and done receives "x".
void ConsoleWindow::evaluateJavaScript(const QString& script, ScriptDone done) {
    // The page's own error handling never sees our scripts' failures; they
    // come back as a text instead.
    const QString wrapped = QStringLiteral("(function () { try {\n") + script +
                            QStringLiteral("\n; return null; } catch (e) { return '") +
                            kScriptErrorMark + QStringLiteral("' + String(e); } })()");
    run(wrapped, [done](const QVariant& result) {
        if (!done)
            return;
        const QString text = result.toString();
        // Only the catch branch yields a string starting with the mark.
        if (result.typeId() == QMetaType::QString && text.startsWith(kScriptErrorMark))
            done(text.mid(kScriptErrorMark.size()));
        else
            done(std::nullopt);
    });
}

void ConsoleWindow::evaluateForValue(const QString& script, ScriptValue done) {
    // Not wrapped, so the value of the script's last expression comes back as runJavaScript gives
    // it.
    run(script, std::move(done));
}

void ConsoleWindow::whenReady(std::function<void()> step) {
    // Once the start document has loaded, a step runs synchronously inside this call.
    if (ready_)
        step();
    else
        pending_.append(std::move(step));
}

void ConsoleWindow::run(const QString& script, ScriptValue done) {
    whenReady([this, script, done = std::move(done)] {
        // Main world, so the script sees the page's own globals and the shim.
        view_->page()->runJavaScript(script, QWebEngineScript::MainWorld,
                                     [done](const QVariant& result) {
                                         if (done)
                                             done(result);
                                     });
    });
}

void ConsoleWindow::launch(const QString& url) {
    // The URL is parsed now; the load waits its turn behind the queued scripts.
    whenReady([this, url = QUrl(url)] { view_->setUrl(url); });
}

void ConsoleWindow::bringToForeground(bool maximized) {
    // Maximised wins; otherwise a minimised window is restored before the raise.
    if (maximized)
        showMaximized();
    else if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

QList<QNetworkCookie> ConsoleWindow::allCookies() const {
    // Found by folder in the profile map, so every window on one folder reads the same list; empty
    // when there is no entry.
    const auto it = profiles().constFind(userDataFolder_);
    if (it == profiles().constEnd() || !it->cookies)
        return {};
    return it->cookies->cookies;
}

namespace {

// Whether every name=value the page sees ("a=1; b=2") is among the cookies.
bool holdsAll(const QList<QNetworkCookie>& cookies, const QString& pageCookies) {
    // "a=1; b=2" splits into "a=1" and " b=2", which trimming makes "b=2"; an empty cookie string
    // has no parts and holds.
    for (const QString& pair : pageCookies.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = pair.trimmed();
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        // A cookie without "=" is a value with an empty name.
        const QByteArray name = eq < 0 ? QByteArray() : trimmed.left(eq).toUtf8();
        const QByteArray value = (eq < 0 ? trimmed : trimmed.mid(eq + 1)).toUtf8();
        // Matched on name and value only: domain and path play no part.
        const bool held = std::any_of(cookies.begin(), cookies.end(), [&](const QNetworkCookie& c) {
            return c.name() == name && c.value() == value;
        });
        if (!held)
            return false;
    }
    return true;
}

} // namespace

void ConsoleWindow::readCookies(int limitMs,
                                std::function<void(const QList<QNetworkCookie>&)> done) {
    // Answered once: when the store holds what the page sees, or at the
    // limit (an evaluation in a page that navigates away is never answered).
    auto* wait = new QObject(this);
    // Empty until document.cookie answers; check does nothing before that.
    auto pageCookies = std::make_shared<std::optional<QString>>();
    auto answer =
        std::make_shared<std::function<void(const QList<QNetworkCookie>&)>>(std::move(done));
    auto finish = [this, wait, answer] {
        // exchange empties the answer, so a second finish, e.g. the timer after a match, does
        // nothing.
        if (const auto call = std::exchange(*answer, {})) {
            wait->deleteLater();
            call(allCookies());
        }
    };
    auto check = [this, pageCookies, finish] {
        if (*pageCookies && holdsAll(allCookies(), **pageCookies))
            finish();
    };
    // Every change in the store rechecks. E.g. page sees "sid=abc", mirror lacks it: the later
    // cookieAdded for sid=abc triggers changed, then finish.
    connect(this, &ConsoleWindow::cookiesChanged, wait, check);
    // At the limit the answer is whatever the mirror holds then.
    QTimer::singleShot(limitMs, wait, finish);
    QPointer<QObject> guard(wait);
    run(QStringLiteral("document.cookie"), [guard, pageCookies, check](const QVariant& seen) {
        // The wait already ended (answered or window gone): the page's answer is ignored.
        if (!guard)
            return;
        *pageCookies = seen.toString();
        // Checked at once, in case the store already holds every cookie the page sees.
        check();
    });
}

void ConsoleWindow::chooseSaveTarget(const QString& suggestedName,
                                     std::function<void(const std::optional<QString>&)> done) {
    // A second ask gets no target at once, while the open dialog is brought forward.
    if (saveDialog_) {
        saveDialog_->raise();
        saveDialog_->activateWindow();
        done(std::nullopt);
        return;
    }
    // A child of this window: the window manager keeps it in front of it.
    auto* dialog = new QFileDialog(this, QString(), QString());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Pre-fills the suggested file name in the dialog.
    dialog->selectFile(suggestedName);
    saveDialog_ = dialog;
    // Answered once: by the user, or by the dialog's end with its window.
    auto answer =
        std::make_shared<std::function<void(const std::optional<QString>&)>>(std::move(done));
    // Shared by the finished and destroyed handlers, so exactly one of them answers.
    auto give = [answer](const std::optional<QString>& target) {
        if (const auto call = std::exchange(*answer, {}))
            call(target);
    };
    connect(dialog, &QFileDialog::finished, dialog, [this, dialog, give](int result) {
        if (saveDialog_ == dialog)
            saveDialog_ = nullptr; // the next ask opens one again
        // Accepted with an empty selection still answers with no target.
        const QStringList chosen = dialog->selectedFiles();
        give(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional(chosen.first())
                                                              : std::nullopt);
    });
    // Fires when the dialog is deleted; after finished has answered it finds the answer taken and
    // does nothing.
    connect(dialog, &QObject::destroyed, this, [give] { give(std::nullopt); });
    // open() shows the dialog modal to this window and returns at once; the answer comes through
    // finished.
    dialog->open();
}

void ConsoleWindow::closeQuietly() {
    // Set before close() so closeEvent does not emit closed.
    quiet_ = true;
    close();
}

bool ConsoleWindow::event(QEvent* event) {
    // The base class runs first, so the size, title and visibility read by stateChanged handlers
    // are already current.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
    case QEvent::WindowTitleChange:
        emit stateChanged();
        break;
    default:
        break;
    }
    return handled;
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    // Every close is accepted; WA_DeleteOnClose then deletes the window. quiet_ makes closed fire
    // at most once, and never after closeQuietly.
    event->accept();
    if (!quiet_) {
        quiet_ = true;
        emit closed();
    }
}

#include "ConsoleWindow.moc"
