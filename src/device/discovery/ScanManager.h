#pragma once

#include "base/ServiceHost.h"
#include "device/discovery/ScanModels.h"

#include <QList>
#include <QObject>
#include <memory>

class MulticastDnsScan;

// Merges the scanner's answers by device id into the list the find-device
// page shows.
class ScanManager : public QObject {
    Q_OBJECT
public:
    // Listens to `scan` for as long as it lives; the scanner outlives it.
    explicit ScanManager(MulticastDnsScan& scan);
    // The manager of the program's scanner.
    static std::unique_ptr<ScanManager> makeService();
    static ScanManager& instance() { return ServiceHost::get<ScanManager>(); }

    void startScan();
    void stopScan();
    bool isScaning() const;
    const QList<ScanResultM>& scanResults() const { return _results; }

signals:
    void isScaningChanged(bool scanning);
    // Emitted once per merged record, always with the current list.
    void scanResultChanged(const QList<ScanResultM>& results);

private:
    void _merge(const QList<LocalScanM>& list);

    MulticastDnsScan& _scan;
    QList<ScanResultM> _results;
};
