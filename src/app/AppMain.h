#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class App;
class ServiceHost;
class SignalWatcher;
class SingleInstanceGuard;

// The process entry: start-up, single instance, window, shut-down.  `adjust` runs once the
// program's host is made, before its services are made and the storage opens (a program
// that embeds this one points them elsewhere there, or puts its own service in place).
int appMain(int argc, char** argv, const std::function<void()>& adjust = {});

// The program's start in `services`, once the toolkit is ready: `adjust`, the services in
// their order, the storage, the hooks.
void composeProgram(ServiceHost& services, const std::function<void()>& adjust = {});

// What happens once the toolkit and the storage are ready: the instance is
// decided, then the window opens; signals end the process.
class AppMain : public QObject {
    Q_OBJECT
public:
    explicit AppMain(QStringList arguments, QObject* parent = nullptr);
    ~AppMain() override;

    void start();

private:
    enum class Mode { deciding, running, secondInstance };

    void onFirstInstance();
    void onSignal(int signalNumber);

    QStringList arguments_;
    Mode mode_ = Mode::deciding;
    bool signalPending_ = false;
    std::unique_ptr<SignalWatcher> signals_;
    std::unique_ptr<SingleInstanceGuard> guard_;
    std::unique_ptr<App> app_;
};
