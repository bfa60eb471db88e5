#pragma once

#include "tunnel-service/WireGuardGoLog.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

// The wireguard-go of one interface: started in the foreground with its
// verbose log, which is read for peer events.  Its interface is a tun that is
// not persistent and goes with the process.
class WireGuardGoProcess : public QObject {
    Q_OBJECT
public:
    static constexpr int kSocketWaitMs = 5000;

    explicit WireGuardGoProcess(QString program, QObject* parent = nullptr);
    // Ends a wireguard-go still running (it removes its interface on SIGTERM).
    ~WireGuardGoProcess() override;

    static QString socketPath(const QString& name);

    // Runs it for `name` once a namesake that is still ending has let go of
    // the control socket, and waits for its socket.  Empty, or why not.
    QCoro::Task<QString> start(QString name);
    // Ends it: SIGTERM, then SIGKILL.
    QCoro::Task<> stop();

signals:
    void peerEvent(const WireGuardGoEvent& event);
    void errorLine(const QString& line);
    // It ended while nobody asked it to.
    void endedUnexpectedly(int exitCode);

private:
    QCoro::Task<bool> waitForSocket();
    void onOutput();
    void onFinished();

    QString program_;
    QString name_;
    QPointer<QProcess> process_;
    QByteArray output_;
    bool expectingExit_ = false;
};
