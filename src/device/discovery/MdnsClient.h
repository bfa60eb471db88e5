#pragma once

#include "device/discovery/MdnsCache.h"
#include "device/discovery/MdnsMessage.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QUdpSocket>
#include <memory>

// The outcome of one lookup: the matching records, or the error that ended it.
struct MdnsLookupResult {
    QList<mdns::Record> records;
    QString error;
};

// A small mDNS querier: one socket on port 5353 joined to 224.0.0.251 on every
// IPv4 interface, a bounded cache of the records it has seen, and lookups that
// answer from the cache or ask and collect answers for a while.
class MdnsClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        QHostAddress group = QHostAddress(QStringLiteral("224.0.0.251"));
        quint16 port = 5353;
        int windowMs = 5'000; // how long a lookup collects answers
        mdns::Cache::Limits cacheLimits;
        // Records dropped for the limits are logged at most this often.
        int dropLogIntervalMs = 5'000;
    };

    explicit MdnsClient(Options options, QObject* parent = nullptr);
    ~MdnsClient() override;

    // Binds and joins; false with `error` set when that fails.
    bool start(QString* error);
    // Ends open lookups (they complete with what they hold) and closes.
    void stop();
    bool isStopped() const { return _stopped; }

    QCoro::Task<MdnsLookupResult> lookup(QString name, quint16 type);

    // The IPv4 interfaces the client joins: up, multicast-capable, with an
    // address that is neither loopback nor link-local.
    static QList<QNetworkInterface> multicastInterfaces();
    QList<mdns::Record> cached(const QString& name, quint16 type) const;
    const mdns::Cache& cache() const { return _cache; }

signals:
    void received();

private:
    struct Pending;
    void _read();
    void _finish(const std::shared_ptr<Pending>& p);
    void _logDropped(bool now);

    Options _options;
    QUdpSocket _socket;
    QList<QNetworkInterface> _joined;
    QList<mdns::LocalNetwork> _networks;
    mdns::Cache _cache;
    // Dropped since the last line about it, and when that line was written.
    int _droppedUnlogged = 0;
    QElapsedTimer _sinceDropLog;
    QList<std::shared_ptr<Pending>> _pending;
    bool _stopped = false;
};
