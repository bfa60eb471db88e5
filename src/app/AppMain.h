#pragma once

#include <QObject>
#include <QStringList>
#include <memory>

class App;
class SignalWatcher;
class SingleInstanceGuard;

// The process entry: start-up, single instance, window, shut-down.
int appMain(int argc, char** argv);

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
