#pragma once

#include <QObject>
#include <initializer_list>

class QSocketNotifier;

// Brings SIGTERM and SIGINT into the event loop through a self-pipe: the
// handler only write()s the signal number; a socket notifier reads it on the
// main thread.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    // Installs the handlers.  May run before any QCoreApplication exists: a
    // signal that arrives before a watcher is created waits in the pipe.
    static bool installHandlers(std::initializer_list<int> signalNumbers);

    // Needs the thread's event dispatcher (create after the application).
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void signalReceived(int signalNumber);

private:
    void readPending();

    QSocketNotifier* notifier_ = nullptr;
};
