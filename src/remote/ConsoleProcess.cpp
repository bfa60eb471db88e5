/*
 * Runs the external console program that hosts the web view windows, and talks to it in JSON
 * lines. New windows join a single current process that is started on demand. The object deletes
 * itself once the program ends or fails to start. Commands go out through send, or through
 * sendCall, which numbers each call and matches the evaluated or value event that answers it.
 * Other events are routed by window id to the attached WebViewWindow objects and update their
 * cached state. After it retires (all windows detached, the program ended, or the start failed),
 * it takes no new windows and sends nothing more. It closes the program's input and kills the
 * program if it outlives a grace period. On any end, pending calls receive an empty answer and the
 * remaining windows are ended.
 */
#include "remote/ConsoleProcess.h"

#include "core/Paths.h"
#include "core/process/Console.h"
#include "core/process/ConsoleProtocol.h"
#include "core/process/JsonLinesProcess.h"
#include "remote/WebViewWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>
#include <utility>

namespace cp = consoleproto;

namespace {

void printWarning(const QString& text) {
    printConsoleLine(QStringLiteral("[console process] ") + text);
}

QList<QNetworkCookie> parseCookies(const QJsonArray& rawForms) {
    // Each array entry is parsed as cookie header text and may yield several cookies. A non-string
    // entry yields none.
    QList<QNetworkCookie> cookies;
    for (const QJsonValue& raw : rawForms)
        cookies += QNetworkCookie::parseCookies(raw.toString().toUtf8());
    return cookies;
}

QString& configuredPath() {
    // Empty until setProgramPath is called; empty means the default helper path is used.
    static QString path;
    return path;
}

// The process new windows join; a retired one takes no new windows.
QPointer<ConsoleProcess>& current() {
    // Being a QPointer, it becomes null by itself when the process object is destroyed.
    static QPointer<ConsoleProcess> process;
    return process;
}

} // namespace

QString ConsoleProcess::programPath() {
    if (!configuredPath().isEmpty())
        return configuredPath();
    return Paths::helperProgram(QStringLiteral("tessaro-console"));
}

void ConsoleProcess::setProgramPath(const QString& path) {
    configuredPath() = path;
}

ConsoleProcess::ForWindow ConsoleProcess::forNewWindow() {
    // While a current process exists, every new window joins it.
    if (current())
        return {current(), {}};
    auto* process = new ConsoleProcess(QCoreApplication::instance()); // deletes itself once ended
    current() = process;
    // start can fail before it returns (for example, when the program file is not executable), and
    // failStart then clears current(). The comparison below detects this and returns the recorded
    // reason.
    process->start();
    if (current() != process)
        return {nullptr, process->startFailure_}; // its deletion is still to come
    return {process, {}};
}

ConsoleProcess::ConsoleProcess(QObject* parent) : QObject(parent) {}

ConsoleProcess::~ConsoleProcess() {
    // Only a program that is still running needs stopping here.
    if (process_ && process_->process()->state() != QProcess::NotRunning) {
        // Its windows go with it; ending its input lets it close them itself.
        disconnect(process_, nullptr, this, nullptr);
        process_->process()->closeWriteChannel();
        // The program gets kExitWaitMs to exit once its input ends, and is killed after that.
        if (!process_->process()->waitForFinished(kExitWaitMs))
            process_->process()->kill();
    }
}

void ConsoleProcess::start() {
    // The executable test runs before any process object exists, and the same text serves as both
    // the warning and the reason.
    if (!QFileInfo(programPath()).isExecutable()) {
        const QString reason = QStringLiteral("console program not found: ") + programPath();
        failStart(reason, reason);
        return;
    }
    // Lines are limited to cp::kMaxLineBytes by the JsonLinesProcess reading them.
    process_ = new JsonLinesProcess(QStringLiteral("console process"), cp::kMaxLineBytes, this);
    connect(process_, &JsonLinesProcess::objectReceived, this, &ConsoleProcess::handleEvent);
    connect(process_, &JsonLinesProcess::warning, this, &printWarning);
    connect(process_, &JsonLinesProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                // For example, exit code 1 gives "console process ended (exit code 1)" and a crash
                // adds ", crashed". A clean exit with code 0 logs no warning.
                const QString end = QStringLiteral("console process ended (exit code ") +
                                    QString::number(exitCode) +
                                    (status == QProcess::CrashExit ? QStringLiteral(", crashed)")
                                                                   : QStringLiteral(")"));
                if (status == QProcess::CrashExit || exitCode != 0)
                    printWarning(end);
                // With windows still open its end is a failure the user hears
                // of; once they have all closed it is ending as asked.
                endWindows(retired_ ? QString() : end);
                // The program has already stopped, so retire only marks the object and clears
                // current().
                retire();
                deleteLater();
            });
    connect(process_, &JsonLinesProcess::failedToStart, this, [this](const QString& reason) {
        failStart(QStringLiteral("console process failed to start: ") + reason, reason);
    });
    process_->start(programPath());
}

void ConsoleProcess::failStart(const QString& warning, const QString& reason) {
    printWarning(warning);
    // Recorded before retiring, so forNewWindow can read it once it sees that current() has
    // changed.
    startFailure_ = reason;
    endWindows(reason);
    retire();
    // The object stays alive until the event loop deletes it, which lets forNewWindow still read
    // startFailure_.
    deleteLater();
}

void ConsoleProcess::attach(WebViewWindow* window) {
    // Windows are keyed by their id. Attaching a second window with the same id replaces the first
    // in the map.
    windows_.insert(window->id_, window);
}

void ConsoleProcess::detach(WebViewWindow* window) {
    windows_.remove(window->id_);
    // Also prunes entries whose window is already destroyed, so a dead entry cannot keep the
    // process from retiring.
    for (auto it = windows_.begin(); it != windows_.end();)
        it = it.value() ? std::next(it) : windows_.erase(it);
    if (windows_.isEmpty())
        retire();
}

void ConsoleProcess::retire() {
    // Repeated calls do nothing, so retire can be reached from detach, from failStart and from the
    // finished handler alike.
    if (retired_)
        return;
    retired_ = true;
    // Clears current() only when it still points here, so a newer process is not displaced.
    if (current() == this)
        current() = nullptr;
    if (!process_ || process_->process()->state() == QProcess::NotRunning)
        return;
    // Without windows it has nothing to do: its end of input ends it.
    process_->process()->closeWriteChannel();
    QPointer<QProcess> process = process_->process();
    // The timer is bound to this object and checks the guarded QProcess, so it does nothing once
    // either is gone.
    QTimer::singleShot(kEndWaitMs, this, [process] {
        if (process && process->state() != QProcess::NotRunning) {
            printWarning(QStringLiteral("console process did not end; ending it"));
            process->kill();
        }
    });
}

void ConsoleProcess::send(const QJsonObject& command) {
    // After retirement, commands are dropped without notice.
    if (!process_ || retired_)
        return;
    process_->send(command);
}

void ConsoleProcess::sendCall(QJsonObject command, std::function<void(const QJsonObject&)> answer) {
    // A call that cannot be sent is answered with an empty object at once, so its caller is not
    // left waiting.
    if (!process_ || retired_) {
        if (answer)
            answer(QJsonObject());
        return;
    }
    // Call numbers come from a counter: if nextCall_ is 5, this command carries "call": 5, its
    // answer is kept under 5, and the next call uses 6.
    const qint64 call = nextCall_++;
    command.insert(QStringLiteral("call"), call);
    calls_.insert(call, std::move(answer));
    send(command);
}

qint64 ConsoleProcess::processId() const {
    return process_ ? process_->process()->processId() : 0;
}

void ConsoleProcess::handleEvent(const QJsonObject& event) {
    const QString name = event.value(QStringLiteral("event")).toString();
    if (name == QLatin1String(cp::kEventEvaluated) || name == QLatin1String(cp::kEventValue)) {
        // take removes the entry, so each answer runs at most once. An unknown number yields an
        // empty function and is ignored.
        const auto answer = calls_.take(event.value(QStringLiteral("call")).toInteger());
        if (answer)
            answer(event);
        return;
    }
    const QPointer<WebViewWindow> window =
        windows_.value(event.value(QStringLiteral("window")).toInt(-1));
    if (!window)
        return; // closed on this side meanwhile
    if (name == QLatin1String(cp::kEventMessage)) {
        // The cookies read for this very message, not a copy that may lag.
        if (const QJsonValue cookies = event.value(QStringLiteral("cookies")); cookies.isArray())
            window->cookies_ = parseCookies(cookies.toArray());
        emit window->webMessageReceived(event.value(QStringLiteral("text")).toString());
    } else if (name == QLatin1String(cp::kEventUrl)) {
        window->url_ = event.value(QStringLiteral("url")).toString();
        emit window->urlChanged(window->url_);
    } else if (name == QLatin1String(cp::kEventTitle)) {
        window->title_ = event.value(QStringLiteral("title")).toString();
        emit window->titleChanged(window->title_);
    } else if (name == QLatin1String(cp::kEventState)) {
        window->windowTitle_ = event.value(QStringLiteral("title")).toString();
        window->size_ = QSize(event.value(QStringLiteral("width")).toInt(),
                              event.value(QStringLiteral("height")).toInt());
        window->visible_ = event.value(QStringLiteral("visible")).toBool();
        window->maximized_ = event.value(QStringLiteral("maximized")).toBool();
        emit window->stateChanged();
    } else if (name == QLatin1String(cp::kEventCookies)) {
        window->cookies_ = parseCookies(event.value(QStringLiteral("cookies")).toArray());
    } else if (name == QLatin1String(cp::kEventClosed)) {
        window->end(true);
    } else {
        // Only the first 32 characters of the unknown name are logged.
        printWarning(QStringLiteral("unknown event from the console process: ") + name.left(32));
    }
}

void ConsoleProcess::endWindows(const QString& failure) {
    // calls_ is emptied before any answer runs, so an answer that touches calls_ works on a fresh
    // map.
    const auto calls = std::exchange(calls_, {});
    for (const auto& answer : calls)
        if (answer)
            answer(QJsonObject());
    // The map is copied because the failed and end handlers may detach windows and change windows_
    // during the loop.
    const auto windows = windows_;
    for (const QPointer<WebViewWindow>& window : windows) {
        if (!window)
            continue;
        if (!failure.isEmpty())
            emit window->failed(failure);
        // Checked again because a failed handler may have destroyed the window.
        if (window)
            window->end(true);
    }
    windows_.clear();
}
