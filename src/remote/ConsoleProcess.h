#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class JsonLinesProcess;
class WebViewWindow;

// The running "tessaro-console" child: its windows' commands go down its
// stdin, their pages' news comes up its stdout.  It lives while it has
// windows; once the last one closes its input is closed and it ends by itself
// (ended by force if it does not), giving all its memory back.
class ConsoleProcess : public QObject {
    Q_OBJECT
public:
    // Where the console program is; by default beside the program.
    static QString programPath();
    static void setProgramPath(const QString& path);
    // How long a process without windows may take to end before it is ended.
    static constexpr int kEndWaitMs = 10000;
    // At the program's end, which is to come within a few seconds.
    static constexpr int kExitWaitMs = 5000;

    // The process new windows open in: the running one, or a new one.  A new
    // one whose start failed at once (no program, no pipes) gives none, and
    // the reason.
    struct ForWindow {
        ConsoleProcess* process = nullptr;
        QString failure;
    };
    static ForWindow forNewWindow();

    ~ConsoleProcess() override;

    void attach(WebViewWindow* window);
    void detach(WebViewWindow* window);
    void send(const QJsonObject& command);
    // Asks for an answer; `answer` gets the event object (none when the process ends first).
    void sendCall(QJsonObject command, std::function<void(const QJsonObject&)> answer);
    qint64 processId() const;

private:
    explicit ConsoleProcess(QObject* parent);
    void start();
    // The start failed: no window hears more of this process.
    void failStart(const QString& warning, const QString& reason);
    void handleEvent(const QJsonObject& event);
    // Every window still shown hears that it closed.
    void endWindows(const QString& failure);
    void retire();

    JsonLinesProcess* process_ = nullptr;
    QHash<int, QPointer<WebViewWindow>> windows_;
    QHash<qint64, std::function<void(const QJsonObject&)>> calls_;
    qint64 nextCall_ = 1;
    bool retired_ = false;
    QString startFailure_;
};
