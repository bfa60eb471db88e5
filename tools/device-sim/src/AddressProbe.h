#pragma once

#include <QObject>
#include <QString>
#include <QUdpSocket>
#include <optional>

namespace devicesim {

// The relay's address probe on UDP 62000.  A request names a WireGuard key and
// the relay's tunnel port; the answer is the endpoint of that key's WireGuard
// session on the relay's interface, as the relay sees it.  A key without a
// session, or another port, gets no answer.
class AddressProbe : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 62000;

    // `interfaceName`: the relay's WireGuard interface the sessions are on.
    explicit AddressProbe(QString interfaceName, QObject* parent = nullptr);
    bool listen(const QString& address, QString* error);

    // "address:port" of the key's session on the interface, if it has one.
    static std::optional<QString> sessionEndpoint(const QString& interfaceName,
                                                  const QString& publicKey);

private:
    void onReadyRead();
    QString interfaceName_;
    QUdpSocket socket_;
};

} // namespace devicesim
