#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <optional>

namespace devicesim {

// The device's own address and port as the Internet sees them, learned as the
// computer learns its own: from the relay's address probe, naming its key and
// the relay's tunnel port.
class PublicAddress : public QObject {
    Q_OBJECT
public:
    struct Result {
        QString address;
        int port = 0;
    };
    using Done = std::function<void(const std::optional<Result>&)>;

    // Asks the probe at probeAddress; `done` runs once, with nothing when no
    // answer came within timeoutMs.  The object deletes itself afterwards.
    static void ask(QObject* parent, const QString& probeAddress, const QString& publicKey,
                    const QString& relayPort, int timeoutMs, Done done);

private:
    PublicAddress(QObject* parent, Done done);
    void finish(const std::optional<Result>& result);

    QUdpSocket socket_;
    QTimer resend_;
    QTimer deadline_;
    Done done_;
};

} // namespace devicesim
