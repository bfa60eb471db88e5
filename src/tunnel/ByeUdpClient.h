#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QVariant>

class QTimer;
class QUdpSocket;

// Tells the device that the computer is leaving: three datagrams of
// {"api":"/p2p/peer/remove"} to its channel IP, 100 ms apart.  Lives on the
// bye worker's thread and reaches the main side only through message().
class ByeUdpClient : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 59491;
    static constexpr int kAttempts = 3;
    static constexpr int kIntervalMs = 100;
    static inline const QByteArray kPayload = QByteArrayLiteral(R"({"api":"/p2p/peer/remove"})");
    static inline const QString kNotifyFinish = QStringLiteral("NotifyFinish");

    // The address text is parsed by start() on the worker's thread.
    ByeUdpClient(const QString& serverAddress, quint16 serverPort, QObject* parent = nullptr);
    ~ByeUdpClient() override;

    // An IP address literal; a name is never looked up.
    static std::optional<QHostAddress> parseAddress(const QString& text);

public slots:
    // Opens a UDP socket on any IPv4 address and sends the notice.
    void start();

signals:
    // The text "NotifyFinish", or a map {"tag":"printLogToLocation","data":…}.
    void message(const QVariant& message);
    // The worker has nothing more to do.
    void finished();

private:
    void sendNext();
    void finish(bool notify);
    void printAction(const QString& text);

    QString addressText_;
    QHostAddress serverAddress_;
    quint16 serverPort_;
    QUdpSocket* socket_ = nullptr;
    QTimer* timer_ = nullptr;
    int attempt_ = 0;
};
