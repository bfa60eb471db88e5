#pragma once

#include "process/StdioHost.h"

#include <QHash>
#include <QJsonObject>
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
    QHash<int, QPointer<ConsoleWindow>> windows_;
    void open(int id, const QJsonObject& command);
    void sendCookies(int id);
};
