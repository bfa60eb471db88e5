/*
 * Turns each JSON command from the program into calls on the ConsoleWindow picked by its "window"
 * number, and turns those windows' signals into JSON events emitted through output. windows_ maps
 * numbers to windows that may be destroyed under it (QPointer reads null then). outbox_ holds each
 * window's page messages in arrival order until they are ready. A "login_success" message holds
 * back every later message of its window until its cookie read answers. A number must be opened by
 * the open command before other commands do anything for it; when input ends, every window closes
 * quietly and finished(0) follows.
 */
#include "console/ConsoleHost.h"

#include "console/ConsoleWindow.h"
#include "console/LocalPages.h"
#include "core/process/ConsoleProtocol.h"

#include <QJsonArray>
#include <cstdio>

namespace cp = consoleproto;

namespace {

// Writes one diagnostic line to stderr; nothing of it is emitted through output to the program.
void warn(const QString& text) {
    std::fprintf(stderr, "tessaro-console: %s\n", qPrintable(text));
}

// The two keys every event starts with; callers insert the rest, e.g. eventLine(cp::kEventUrl, 3)
// plus "url".
QJsonObject eventLine(const char* name, int window) {
    return QJsonObject{{QStringLiteral("event"), QString::fromLatin1(name)},
                       {QStringLiteral("window"), window}};
}

// How long a "login_success" waits for the cookies its page has just set.
constexpr int kCookieReadLimitMs = 3000;

// Each cookie in its full raw form (name=value with its attributes) as one UTF-8 string, kept in
// list order.
QJsonArray rawCookies(const QList<QNetworkCookie>& cookies) {
    QJsonArray list;
    for (const QNetworkCookie& cookie : cookies)
        list.append(QString::fromUtf8(cookie.toRawForm(QNetworkCookie::Full)));
    return list;
}

} // namespace

ConsoleHost::ConsoleHost(QObject* parent) : StdioHost(parent) {}

// Deletes the windows still alive; data() is null for a window already destroyed, and deleting
// null does nothing.
ConsoleHost::~ConsoleHost() {
    for (const QPointer<ConsoleWindow>& w : std::as_const(windows_))
        delete w.data();
}

void ConsoleHost::handleCommand(const QJsonObject& command) {
    const QString cmd = command.value(QStringLiteral("cmd")).toString();
    const QJsonValue idValue = command.value(QStringLiteral("window"));
    // Without a numeric "window" nothing runs, not even open.
    if (!idValue.isDouble()) {
        warn(QStringLiteral("a command without its window number: ") + cmd.left(32));
        return;
    }
    const int id = idValue.toInt();
    // Handled before the lookup, since the window does not exist yet.
    if (cmd == QLatin1String(cp::kCmdOpen)) {
        open(id, command);
        return;
    }
    // Null both for a number never opened and for one whose window has been destroyed.
    ConsoleWindow* window = windows_.value(id);
    const QString script = command.value(QStringLiteral("script")).toString();
    const QJsonValue call = command.value(QStringLiteral("call"));
    if (!window) {
        // A window the user closed a moment ago: an evaluation still gets its answer.
        if (call.isDouble() &&
            (cmd == QLatin1String(cp::kCmdValue) || cmd == QLatin1String(cp::kCmdSaveDialog)))
            emit output({{QStringLiteral("event"), QString::fromLatin1(cp::kEventValue)},
                         {QStringLiteral("call"), call}});
        else if (call.isDouble() && cmd == QLatin1String(cp::kCmdEval))
            emit output({{QStringLiteral("event"), QString::fromLatin1(cp::kEventEvaluated)},
                         {QStringLiteral("call"), call},
                         {QStringLiteral("error"), QStringLiteral("the window is closed")}});
        // Any other command for a missing window is dropped without a warning.
        return;
    }
    if (cmd == QLatin1String(cp::kCmdUserAgent)) {
        window->setApplicationNameForUserAgent(command.value(QStringLiteral("name")).toString());
    } else if (cmd == QLatin1String(cp::kCmdAddScript)) {
        window->addScriptToExecuteOnDocumentCreated(script);
    } else if (cmd == QLatin1String(cp::kCmdEval)) {
        // Without a call number the evaluation is fire-and-forget: no event, and a thrown error is
        // lost.
        if (!call.isDouble()) {
            window->evaluateJavaScript(script);
            return;
        }
        // The answer carries the program's call number unchanged; "error" appears only when the
        // script threw.
        window->evaluateJavaScript(script, [this, call](const std::optional<QString>& error) {
            QJsonObject answer{{QStringLiteral("event"), QString::fromLatin1(cp::kEventEvaluated)},
                               {QStringLiteral("call"), call}};
            if (error)
                answer.insert(QStringLiteral("error"), *error);
            emit output(answer);
        });
    } else if (cmd == QLatin1String(cp::kCmdValue)) {
        // Answered as a value event with the same call number; the save dialog answers with the
        // same event kind.
        window->evaluateForValue(script, [this, call](const QVariant& value) {
            emit output({{QStringLiteral("event"), QString::fromLatin1(cp::kEventValue)},
                         {QStringLiteral("call"), call},
                         {QStringLiteral("value"), QJsonValue::fromVariant(value)}});
        });
    } else if (cmd == QLatin1String(cp::kCmdPage)) {
        const QString name = command.value(QStringLiteral("name")).toString();
        QStringList fonts;
        for (const QJsonValue& f : command.value(QStringLiteral("fonts")).toArray())
            fonts << f.toString();
        const QString page =
            localpages::text(name, command.value(QStringLiteral("language")).toString(), fonts);
        // An empty text means no such page: nothing is evaluated, not even the "then" script.
        if (page.isEmpty()) {
            warn(QStringLiteral("no local page named ") + name.left(32));
            return;
        }
        // The "then" script is appended to the page-writing script, so it runs in the same
        // evaluation right after the document is written.
        window->evaluateJavaScript(localpages::writeDocument(page) +
                                   command.value(QStringLiteral("then")).toString());
    } else if (cmd == QLatin1String(cp::kCmdSaveDialog)) {
        // Answers with the chosen path, or null when cancelled or when a dialog is already open
        // for this window.
        window->chooseSaveTarget(
            command.value(QStringLiteral("name")).toString(),
            [this, call](const std::optional<QString>& target) {
                emit output(
                    {{QStringLiteral("event"), QString::fromLatin1(cp::kEventValue)},
                     {QStringLiteral("call"), call},
                     {QStringLiteral("value"), target ? QJsonValue(*target) : QJsonValue()}});
            });
    } else if (cmd == QLatin1String(cp::kCmdLaunch)) {
        window->launch(command.value(QStringLiteral("url")).toString());
    } else if (cmd == QLatin1String(cp::kCmdShow)) {
        window->show();
    } else if (cmd == QLatin1String(cp::kCmdForeground)) {
        window->bringToForeground(command.value(QStringLiteral("maximized")).toBool(false));
    } else if (cmd == QLatin1String(cp::kCmdClose)) {
        // A close as if by the user: closeEvent emits closed, whose handler flushes waiting
        // messages, drops the window and sends the closed event.
        if (command.value(QStringLiteral("asUser")).toBool(false)) {
            window->close(); // its close notification follows
            return;
        }
        // A close by the program: its number and waiting messages go first, and closeQuietly
        // suppresses closed, so no closed event goes back.
        windows_.remove(id);
        outbox_.remove(id);
        window->closeQuietly();
    } else {
        warn(QStringLiteral("unknown command: ") + cmd.left(32));
    }
}

void ConsoleHost::open(int id, const QJsonObject& command) {
    // Refused only while the old window is alive; a number whose window is gone can be opened
    // again.
    if (windows_.value(id)) {
        warn(QStringLiteral("window %1 is open already").arg(id));
        return;
    }
    const QString folder = command.value(QStringLiteral("userDataFolder")).toString();
    // No window is made; a closed event answers at once, as it would for a window that closed.
    if (folder.isEmpty()) {
        warn(QStringLiteral("a window without its data folder"));
        emit output(eventLine(cp::kEventClosed, id));
        return;
    }
    // 1280 by 720 when width or height is missing.
    const QSize size(command.value(QStringLiteral("width")).toInt(1280),
                     command.value(QStringLiteral("height")).toInt(720));
    auto* window = new ConsoleWindow( // deletes itself on close
        {command.value(QStringLiteral("title")).toString(), size, folder});
    // Centred on the program's screen ([x, y, width, height]), its corner kept on it.
    const QJsonArray area = command.value(QStringLiteral("area")).toArray();
    // Needs four entries with a positive width and height, else the default placement stays. With
    // area [0,0,1920,1080] and a 1280x720 window: centre (959,539), so the corner lands at
    // (320,180); a window wider than the area would get a negative left, which qMax clamps to 0.
    if (area.size() == 4 && area.at(2).toInt() > 0 && area.at(3).toInt() > 0) {
        const QRect free(area.at(0).toInt(), area.at(1).toInt(), area.at(2).toInt(),
                         area.at(3).toInt());
        QRect placed(QPoint(), window->size());
        placed.moveCenter(free.center());
        window->move(qMax(placed.left(), free.left()), qMax(placed.top(), free.top()));
    }
    // Inserted before the connections, so their handlers find it by number.
    windows_.insert(id, window);
    // Handlers capture the number, not the window, and look the window up again when they need it.
    connect(window, &ConsoleWindow::webMessageReceived, this,
            [this, id](const QString& text) { postMessage(id, text); });
    connect(window, &ConsoleWindow::urlChanged, this, [this, id](const QString& url) {
        QJsonObject e = eventLine(cp::kEventUrl, id);
        e.insert(QStringLiteral("url"), url);
        emit output(e);
    });
    connect(window, &ConsoleWindow::titleChanged, this, [this, id](const QString& title) {
        QJsonObject e = eventLine(cp::kEventTitle, id);
        e.insert(QStringLiteral("title"), title);
        emit output(e);
    });
    // The profile's cookie store is shared by every window on the same folder, so a change there
    // makes each of those windows send its list.
    connect(window, &ConsoleWindow::cookiesChanged, this, [this, id] { sendCookies(id); });
    // The connection ends when the window is destroyed, so the captured pointer is only read while
    // the window lives.
    connect(window, &ConsoleWindow::stateChanged, this, [this, id, window] {
        QJsonObject e = eventLine(cp::kEventState, id);
        e.insert(QStringLiteral("title"), window->windowTitle());
        e.insert(QStringLiteral("width"), window->width());
        e.insert(QStringLiteral("height"), window->height());
        e.insert(QStringLiteral("visible"), window->isVisible());
        e.insert(QStringLiteral("maximized"), window->isMaximized());
        emit output(e);
    });
    // The flush runs while the window is still in windows_, since flushMessages reads its current
    // cookies from it for messages still waiting.
    connect(window, &ConsoleWindow::closed, this, [this, id] {
        // What the page posted before it closed comes first.
        flushMessages(id, true);
        windows_.remove(id);
        emit output(eventLine(cp::kEventClosed, id));
    });
    // The first cookie list goes out as soon as the window exists.
    sendCookies(id);
}

void ConsoleHost::sendCookies(int id) {
    ConsoleWindow* window = windows_.value(id);
    if (!window)
        return;
    QJsonObject e = eventLine(cp::kEventCookies, id);
    e.insert(QStringLiteral("cookies"), rawCookies(window->allCookies()));
    emit output(e);
}

void ConsoleHost::postMessage(int id, const QString& text) {
    ConsoleWindow* window = windows_.value(id);
    if (!window)
        return;
    // The serial counts across all windows; the cookie answer finds its message by serial, because
    // earlier messages may leave the queue before it arrives.
    Outgoing message{++nextSerial_, text};
    // The program recognises its messages by the words they contain.
    if (text.contains(QStringLiteral("login_success"))) {
        // A message that is not ready blocks its own and every later message in flushMessages.
        message.ready = false;
        message.withCookies = true;
        const quint64 serial = message.serial;
        // If the program closed the window meanwhile, its box is gone: the loop finds nothing and
        // flushMessages returns early.
        window->readCookies(kCookieReadLimitMs,
                            [this, id, serial](const QList<QNetworkCookie>& cookies) {
                                for (Outgoing& m : outbox_[id])
                                    if (m.serial == serial) {
                                        m.cookies = rawCookies(cookies);
                                        m.ready = true;
                                    }
                                flushMessages(id);
                            });
    }
    // The cookie answer comes later from the evaluation or the timer, so by then the message is
    // already in the box.
    outbox_[id].append(std::move(message));
    // E.g. box [login_success (waiting), msg2]: msg2 stays until the cookie answer marks the first
    // ready.
    flushMessages(id);
}

void ConsoleHost::flushMessages(int id, bool all) {
    const auto box = outbox_.find(id);
    if (box == outbox_.end())
        return;
    ConsoleWindow* window = windows_.value(id);
    // Stops at the first message that is not ready, unless `all` sends everything.
    while (!box->isEmpty() && (box->first().ready || all)) {
        Outgoing m = box->takeFirst();
        QJsonObject e = eventLine(cp::kEventMessage, id);
        e.insert(QStringLiteral("text"), m.text);
        // A ready message sends the cookies read for it; one forced out by `all` sends the
        // window's current list, or the empty array when the window is gone.
        if (m.withCookies)
            e.insert(QStringLiteral("cookies"),
                     m.ready || !window ? m.cookies : rawCookies(window->allCookies()));
        emit output(e);
    }
    // An empty box is erased, so outbox_ holds only windows with waiting messages.
    if (box->isEmpty())
        outbox_.erase(box);
}

void ConsoleHost::handleInputClosed() {
    // Copied and cleared before closing, and closeQuietly emits no closed signal, so no event goes
    // out for these windows.
    const auto open = windows_;
    windows_.clear();
    outbox_.clear();
    for (const QPointer<ConsoleWindow>& w : open)
        if (w)
            w->closeQuietly();
    // Exit code 0 whatever state the windows were in.
    emit finished(0);
}
