#pragma once

#include <QObject>
#include <QUdpSocket>

namespace devicesim {

// The relay's address probe on UDP 62000: a request naming a WireGuard key and
// the relay's tunnel port is answered with the address and port it came from.
class AddressProbe : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 62000;

    explicit AddressProbe(QObject* parent = nullptr);
    bool listen(const QString& address, QString* error);

private:
    void onReadyRead();
    QUdpSocket socket_;
};

} // namespace devicesim
