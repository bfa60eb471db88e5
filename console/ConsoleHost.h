#pragma once

#include "core/process/StdioHost.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>

class ConsoleWindow;

// The console process's side of its line protocol: opens, drives and closes
// the web-view windows the program asks for and tells it what their pages do.
class ConsoleHost : public StdioHost {
    Q_OBJECT
public:
    explicit ConsoleHost(QObject* parent = nullptr);
    ~ConsoleHost() override;

    void handleCommand(const QJsonObject& command) override;
    // The program went away: every window closes and the process ends.
    void handleInputClosed() override;

private:
    // A page message on its way to the program: "login_success" goes with
    // the window's cookies as they are once the message is taken, so the
    // ones after it wait for them too.
    struct Outgoing {
        quint64 serial = 0;
        QString text;
        bool ready = true;
        QJsonArray cookies;
        bool withCookies = false;
    };

    QHash<int, QPointer<ConsoleWindow>> windows_;
    QHash<int, QList<Outgoing>> outbox_;
    quint64 nextSerial_ = 0;
    void open(int id, const QJsonObject& command);
    void sendCookies(int id);
    void postMessage(int id, const QString& text);
    // Sends the window's messages from the first on, while they are ready;
    // `all` sends the rest too, with the cookies there are now.
    void flushMessages(int id, bool all = false);
};
