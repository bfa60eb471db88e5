#include "ScanManager.h"

#include "MulticastDnsScan.h"
#include "process/Console.h"

ScanManager& ScanManager::instance() {
    static ScanManager* manager = new ScanManager; // lives as long as the process
    return *manager;
}

ScanManager::ScanManager() {
    MulticastDnsScan& scan = MulticastDnsScan::instance();
    connect(&scan, &MulticastDnsScan::localResultChanged, this, &ScanManager::_merge);
    connect(&scan, &MulticastDnsScan::isScaningChanged, this, &ScanManager::isScaningChanged);
}

void ScanManager::startScan() {
    _results.clear();
    emit scanResultChanged(_results);
    printConsoleLine(QStringLiteral("startScan----------"));
    MulticastDnsScan::instance().start();
}

void ScanManager::stopScan() {
    MulticastDnsScan::instance().stop();
}

bool ScanManager::isScaning() const {
    return MulticastDnsScan::instance().isScaning();
}

void ScanManager::_merge(const QList<LocalScanM>& list) {
    // Each emission carries every answer the scanner holds: collapse by id.
    const QList<LocalScanM> copy = list;
    for (const LocalScanM& x : copy) {
        bool matched = false;
        for (ScanResultM& entry : _results)
            if (entry.local.deviceID == x.deviceID) {
                entry.local = x;
                matched = true;
            }
        if (!matched)
            _results << ScanResultM{x};
        emit scanResultChanged(_results);
    }
}
