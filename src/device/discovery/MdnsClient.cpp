/*
 * Runs an mDNS querier over one UDP socket. start() binds, joins the group on each suitable
 * interface and collects the networks that answers must come from. Each datagram read is parsed,
 * filtered and cached, and evictions are logged at a limited rate. lookup() answers from the
 * cache, or multicasts a query, waits out a pending window and reads the cache again. stop()
 * closes the socket and ends every window.
 */
#include "device/discovery/MdnsClient.h"

#include "core/log/LogData.h"

#include <QCoro/QCoroSignal>
#include <QNetworkDatagram>
#include <QTimer>

// Pending is a QObject so that a lookup can co_await its completed signal. The done flag makes a
// second finish a no-op.
struct MdnsClient::Pending : QObject {
    Q_OBJECT
public:
    bool done = false;
    QString error;
    QTimer window;
signals:
    void completed();
};

MdnsClient::MdnsClient(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)), _cache(_options.cacheLimits) {
    connect(&_socket, &QUdpSocket::readyRead, this, &MdnsClient::_read);
}

MdnsClient::~MdnsClient() {
    stop();
}

QList<QNetworkInterface> MdnsClient::multicastInterfaces() {
    QList<QNetworkInterface> out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanMulticast) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : iface.addressEntries()) {
            const QHostAddress a = e.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() &&
                !a.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16)) {
                out << iface;
                // The break adds an interface only once, even when it has several usable
                // addresses.
                break;
            }
        }
    }
    return out;
}

bool MdnsClient::start(QString* error) {
    // Address reuse so other responders on this host keep port 5353; no
    // port reuse.
    if (!_socket.bind(QHostAddress::AnyIPv4, _options.port, QAbstractSocket::ShareAddress)) {
        *error = _socket.errorString();
        return false;
    }
    // mDNS packets are sent with an IP TTL of 255, as the protocol asks.
    _socket.setSocketOption(QAbstractSocket::MulticastTtlOption, 255);
    for (const QNetworkInterface& iface : multicastInterfaces()) {
        if (!_socket.joinMulticastGroup(_options.group, iface)) {
            *error = iface.name() + QStringLiteral(": ") + _socket.errorString();
            return false;
        }
        _joined << iface;
        // Answers are taken only from the networks asked on.
        for (const QNetworkAddressEntry& e : iface.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
                _networks << mdns::LocalNetwork{e.ip(), e.prefixLength()};
    }
    return true;
}

void MdnsClient::stop() {
    if (_stopped)
        return;
    _stopped = true;
    _socket.close();
    // Flushes any drop count not yet logged, regardless of the interval.
    _logDropped(true);
    // The list is copied because _finish() removes each entry from _pending while this loop runs.
    const auto pending = _pending;
    for (const auto& p : pending)
        _finish(p);
}

void MdnsClient::_finish(const std::shared_ptr<Pending>& p) {
    if (p->done)
        return;
    p->done = true;
    p->window.stop();
    _pending.removeAll(p);
    // Resumed from the event loop, never from inside stop() or a read.
    QMetaObject::invokeMethod(p.get(), &Pending::completed, Qt::QueuedConnection);
}

QList<mdns::Record> MdnsClient::cached(const QString& name, quint16 type) const {
    return _cache.find(name, type);
}

void MdnsClient::_logDropped(bool now) {
    if (_droppedUnlogged == 0)
        return;
    // A flood must not flood the log as well: one line now and then.
    if (!now && _sinceDropLog.isValid() && _sinceDropLog.elapsed() < _options.dropLogIntervalMs)
        return;
    LogData::addLog(QStringLiteral("[mDNS] cache full: dropped %1 records, oldest first")
                        .arg(_droppedUnlogged));
    _droppedUnlogged = 0;
    _sinceDropLog.start();
}

void MdnsClient::_read() {
    while (_socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = _socket.receiveDatagram();
        QString error;
        const std::optional<mdns::Message> m = mdns::parse(d.data(), &error);
        if (!m) {
            LogData::addLog(QStringLiteral("[mDNS] dropped a malformed packet: ") + error);
            continue;
        }
        const QList<mdns::Record> accepted =
            mdns::acceptedRecords(*m, d.senderAddress(), quint16(d.senderPort()), _networks);
        if (accepted.isEmpty())
            continue;
        // The cache converts this local time to UTC.
        _droppedUnlogged += _cache.apply(accepted, QDateTime::currentDateTime());
        // Fires once per datagram with accepted records. It does not end a pending lookup.
        emit received();
    }
    _logDropped(false);
}

QCoro::Task<MdnsLookupResult> MdnsClient::lookup(QString name, quint16 type) {
    const QString full = mdns::fullName(name);
    MdnsLookupResult result;
    if (_stopped)
        co_return result;
    // Any cached record ends the lookup at once without a query. For example, "printer" is looked
    // up as "printer.local".
    result.records = cached(full, type);
    if (!result.records.isEmpty())
        co_return result;

    const QByteArray query = mdns::buildQuery(full, type);
    bool sent = false;
    QString sendError;
    for (const QNetworkInterface& iface : _joined) {
        _socket.setMulticastInterface(iface);
        // One successful send is enough. The error kept comes from the last interface that failed.
        if (_socket.writeDatagram(query, _options.group, _options.port) == query.size())
            sent = true;
        else
            sendError = iface.name() + QStringLiteral(": ") + _socket.errorString();
    }
    if (!sent) {
        result.error = sendError.isEmpty() ? QStringLiteral("no interface to ask on") : sendError;
        co_return result;
    }

    auto pending = std::make_shared<Pending>();
    _pending << pending;
    pending->window.setSingleShot(true);
    const std::weak_ptr<Pending> weak = pending;
    // The slot holds only a weak pointer, so the coroutine's shared pointer alone keeps the entry
    // alive. The slot is also tied to this client.
    connect(&pending->window, &QTimer::timeout, this, [this, weak] {
        if (auto p = weak.lock())
            _finish(p);
    });
    pending->window.start(_options.windowMs);
    // Only the window's timeout or stop() completes this wait, so a lookup that sends a query
    // waits the full windowMs even after answers arrive.
    co_await qCoro(pending.get(), &Pending::completed);
    // Answers that arrived during the window are now in the cache.
    result.records = cached(full, type);
    co_return result;
}

#include "MdnsClient.moc"
