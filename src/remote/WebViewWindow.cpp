/*
 * Drives one window that lives in a separate console process. Each WebViewWindow takes a run-wide
 * numeric id, joins the process that ConsoleProcess::forNewWindow hands it, and turns each request
 * into a JSON command stamped with "cmd" and "window". One-way commands go through send. Answered
 * ones go through call, which gives the reply to a callback, or an empty object once the window
 * has ended. A file-wide registry of guarded pointers backs openWindows and closeAll, and end
 * marks the window ended, detaches it, may emit closed and queues its deletion.
 */
#include "remote/WebViewWindow.h"

#include "core/config/AppEnvConfig.h"
#include "core/process/ConsoleProtocol.h"
#include "remote/ConsoleProcess.h"
#include "uikit/theme/UITextStyles.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace cp = consoleproto;

namespace {

// A function-local static, built on first use. Its QPointer entries read as null once a window is
// destroyed, so readers skip nulls instead of touching a dangling pointer.
QList<QPointer<WebViewWindow>>& registry() {
    static QList<QPointer<WebViewWindow>> list;
    return list;
}

// Ids start at 1 and only grow during a run; every command carries one, so the shared process can
// tell its windows apart.
int nextWindowId() {
    static int id = 0;
    return ++id;
}

// Where the program's window is: the console opens centred on that screen's
// free area, as the program's own windows do.
QRect programScreenArea() {
    // The focused window is preferred, then the first visible top-level of type Qt::Window, then
    // the primary screen; with no screen at all the area is an empty QRect.
    QWindow* window = QGuiApplication::focusWindow();
    if (!window)
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible() && w->type() == Qt::Window) {
                window = w;
                break;
            }
    QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

WebViewWindow::WebViewWindow(const Options& options, QObject* parent)
    : QObject(parent), id_(nextWindowId()), userDataFolder_(options.userDataFolder) {
    // Registered before the process is joined, so even a window whose process failed is listed by
    // openWindows until end removes it.
    registry().append(QPointer<WebViewWindow>(this));
    const ConsoleProcess::ForWindow joined = ConsoleProcess::forNewWindow();
    process_ = joined.process;
    // The failure is queued rather than emitted here because the constructor's caller cannot have
    // connected to failed yet; end(true) then also emits closed and schedules deletion.
    if (!process_) {
        // Its process failed at once: told once the caller has wired it.
        QMetaObject::invokeMethod(
            this,
            [this, failure = joined.failure] {
                emit failed(failure);
                end(true);
            },
            Qt::QueuedConnection);
        return;
    }
    process_->attach(this);
    // The area goes out as x, y, width, height; for example, a 1920 by 1040 free area at the
    // origin is sent as [0, 0, 1920, 1040].
    const QRect area = programScreenArea();
    send(cp::kCmdOpen,
         {{QStringLiteral("title"), options.title},
          {QStringLiteral("width"), options.size.width()},
          {QStringLiteral("height"), options.size.height()},
          {QStringLiteral("userDataFolder"), options.userDataFolder},
          {QStringLiteral("area"), QJsonArray{area.x(), area.y(), area.width(), area.height()}}});
}

WebViewWindow::~WebViewWindow() {
    // The same pass also drops any entries already nulled by destroyed windows.
    registry().removeIf([this](const QPointer<WebViewWindow>& w) { return !w || w == this; });
    // A window deleted before end ran still tells the process to close it and detaches; after end,
    // both have already happened.
    if (!ended_ && process_) {
        send(cp::kCmdClose, {});
        process_->detach(this);
    }
}

void WebViewWindow::send(const char* command, QJsonObject fields) {
    if (ended_ || !process_)
        return;
    // The cmd and window keys are inserted last, so they overwrite same-named fields passed in.
    fields.insert(QStringLiteral("cmd"), QString::fromLatin1(command));
    fields.insert(QStringLiteral("window"), id_);
    process_->send(fields);
}

void WebViewWindow::call(const char* command, QJsonObject fields,
                         std::function<void(const QJsonObject&)> answer) {
    if (ended_ || !process_) {
        // The callback runs before call returns, unlike a real answer, which comes later.
        answer(QJsonObject()); // as when the process ends first
        return;
    }
    fields.insert(QStringLiteral("cmd"), QString::fromLatin1(command));
    fields.insert(QStringLiteral("window"), id_);
    process_->sendCall(fields, std::move(answer));
}

void WebViewWindow::setApplicationNameForUserAgent(const QString& name) {
    send(cp::kCmdUserAgent, {{QStringLiteral("name"), name}});
}

void WebViewWindow::addScriptToExecuteOnDocumentCreated(const QString& script) {
    send(cp::kCmdAddScript, {{QStringLiteral("script"), script}});
}

void WebViewWindow::evaluateJavaScript(const QString& script, ScriptDone done) {
    // With no callback the script is sent without asking for an answer.
    if (!done) {
        send(cp::kCmdEval, {{QStringLiteral("script"), script}});
        return;
    }
    call(cp::kCmdEval, {{QStringLiteral("script"), script}},
         [done = std::move(done)](const QJsonObject& answer) {
             // No answer (the process ended) is no failure of the script.
             const QJsonValue error = answer.value(QStringLiteral("error"));
             // Only a string error counts; an error of any other type also gives nullopt.
             done(error.isString() ? std::optional<QString>(error.toString()) : std::nullopt);
         });
}

void WebViewWindow::evaluateForValue(const QString& script, ScriptValue done) {
    // Unlike evaluateJavaScript, a null callback still goes through call and the answer is
    // dropped; an empty answer yields an undefined value.
    call(cp::kCmdValue, {{QStringLiteral("script"), script}},
         [done = std::move(done)](const QJsonObject& answer) {
             if (done)
                 done(answer.value(QStringLiteral("value")));
         });
}

void WebViewWindow::chooseSaveTarget(const QString& suggestedName,
                                     std::function<void(const std::optional<QString>&)> done) {
    call(cp::kCmdSaveDialog, {{QStringLiteral("name"), suggestedName}},
         [done = std::move(done)](const QJsonObject& answer) {
             const QJsonValue target = answer.value(QStringLiteral("value"));
             // An empty path, a missing value and an ended window all give nullopt, so a cancel
             // and a lost window look the same.
             done(target.isString() && !target.toString().isEmpty()
                      ? std::optional<QString>(target.toString())
                      : std::nullopt);
         });
}

void WebViewWindow::launch(const QString& url) {
    send(cp::kCmdLaunch, {{QStringLiteral("url"), url}});
}

void WebViewWindow::showLocalPage(const QString& name, const QString& then) {
    // Language and font families are read at send time, so the page follows the current settings.
    send(cp::kCmdPage,
         {{QStringLiteral("name"), name},
          {QStringLiteral("language"), AppEnvConfig::currentLanguage()},
          {QStringLiteral("fonts"), QJsonArray::fromStringList(UITextStyles::fontFamilies())},
          {QStringLiteral("then"), then}});
}

void WebViewWindow::show() {
    send(cp::kCmdShow, {});
}

void WebViewWindow::bringToForeground(bool maximized) {
    send(cp::kCmdForeground, {{QStringLiteral("maximized"), maximized}});
}

// The close is sent before end because end sets ended_, after which send drops everything;
// end(false) skips the closed signal.
void WebViewWindow::closeQuietly() {
    if (ended_)
        return;
    send(cp::kCmdClose, {});
    end(false);
}

void WebViewWindow::close() {
    // ended_ stays unset here, and the window remains registered and live until end runs.
    send(cp::kCmdClose, {{QStringLiteral("asUser"), true}});
}

qint64 WebViewWindow::processId() const {
    return (!ended_ && process_) ? process_->processId() : 0;
}

void WebViewWindow::end(bool notify) {
    // A second call, such as the process ending after a quiet close, does nothing.
    if (ended_)
        return;
    ended_ = true;
    registry().removeIf([this](const QPointer<WebViewWindow>& w) { return !w || w == this; });
    if (process_)
        process_->detach(this);
    // closed is emitted before deletion is queued, so receivers still see a live object.
    if (notify)
        emit closed();
    // Asked from the event loop, so the deletion comes even where the close
    // was asked outside any loop.
    QMetaObject::invokeMethod(this, &QObject::deleteLater, Qt::QueuedConnection);
}

QList<QPointer<WebViewWindow>> WebViewWindow::openWindows() {
    QList<QPointer<WebViewWindow>> out;
    // A copy without nulls, so callers can iterate while windows end and edit the registry.
    for (const QPointer<WebViewWindow>& w : registry())
        if (w)
            out.append(w);
    return out;
}

void WebViewWindow::closeAll() {
    // Iterates the copy, because each closeQuietly removes its window from the registry itself.
    for (const QPointer<WebViewWindow>& w : openWindows())
        if (w)
            w->closeQuietly();
}
