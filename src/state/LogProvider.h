#pragma once

#include <QObject>

// The switch of the hidden log view.  While it is on, the log overlay is shown and log lines
// are also kept in memory.  Starts from the preference "AppLogEnable".
class LogProvider : public QObject {
    Q_OBJECT
public:
    explicit LogProvider(QObject* parent = nullptr);

    static LogProvider& provider();

    bool showLog() const { return _showLog; }
    // Only a change is stored (not reported when the write fails) and notified.
    void setShowLog(bool value);

signals:
    void changed();

private:
    bool _showLog = false;
};
