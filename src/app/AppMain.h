#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class App;
class SignalWatcher;
class SingleInstanceGuard;

// The process entry: start-up, single instance, window, shut-down.  `adjust` runs once the
// program's services are made, before the storage opens (a program that embeds this one
// points it elsewhere there).
int appMain(int argc, char** argv, const std::function<void()>& adjust = {});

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
