#pragma once

#include "base/ServiceHost.h"
#include "device/discovery/MdnsClient.h"
#include "device/discovery/ScanModels.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

struct MulticastDnsScanTimings {
    int restartMs = 5'000; // quiet time between passes
    int windowMs = 5'000;  // per lookup
};

struct MulticastDnsScanOptions {
    MulticastDnsScanTimings timings;
    // Where the client asks; tests may move it.
    MdnsClient::Options client;
};

// The program's one mDNS scanner for "_veltrix._tcp": while it runs it repeats
// a lookup pass (PTR, SRV, TXT) and publishes every accepted answer.
class MulticastDnsScan : public QObject {
    Q_OBJECT
public:
    static constexpr const char* serviceType = "_veltrix._tcp";

    using Timings = MulticastDnsScanTimings;
    using Options = MulticastDnsScanOptions;

    explicit MulticastDnsScan(Options options = {});
    // Stops the client at once; a pass still under way notices at its next step that the
    // scanner is gone.
    ~MulticastDnsScan() override;

    // The program's scanner, made on first use.
    static MulticastDnsScan& instance() { return ServiceHost::get<MulticastDnsScan>(); }

    // A scan (plain) or a restart pass of a running scan.  Completes when the
    // pass ends; callers need not wait.
    QCoro::Task<> start(bool autoRloop = false);
    // Ends the scan (plain) or the present pass, starting the next at once.
    void stop(bool autoRloop = false);
    void cleanDevices();

    bool isScaning() const { return _scanning; }
    const QList<LocalScanM>& localResults() const { return _results; }
    bool restartArmed() const { return _restartTimer.isActive(); }

    // Answer handling: the record made of one SRV and one TXT answer, or
    // nullopt when the answer is not a device's.
    static std::optional<LocalScanM> handleAnswer(const mdns::Record& srv, const mdns::Record& txt);
    // "key=value" lines to a map (trimmed; a later key replaces an earlier).
    static QHash<QString, QString> parseTxt(const QString& text);
    static QString instanceName(const QString& srvName);

signals:
    // The streams: the scanning state and the whole answer list.
    void isScaningChanged(bool scanning);
    void localResultChanged(const QList<LocalScanM>& results);

private:
    QCoro::Task<> _pass(std::shared_ptr<MdnsClient> client, bool restartPass);
    void _armRestart();
    void _accept(const mdns::Record& srv, const mdns::Record& txt);

    const Options _options;
    bool _scanning = false;
    QList<LocalScanM> _results;
    std::shared_ptr<MdnsClient> _client;
    QTimer _restartTimer;
};
