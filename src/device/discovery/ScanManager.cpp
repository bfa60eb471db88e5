/*
 * Keeps a list with one entry per device on top of the scanner: starting a scan clears it, and
 * each full answer list the scanner emits is merged into it by device id.
 */
#include "device/discovery/ScanManager.h"

#include "core/process/Console.h"
#include "device/discovery/MulticastDnsScan.h"

ScanManager::ScanManager(MulticastDnsScan& scan) : _scan(scan) {
    connect(&scan, &MulticastDnsScan::localResultChanged, this, &ScanManager::_merge);
    connect(&scan, &MulticastDnsScan::isScaningChanged, this, &ScanManager::isScaningChanged);
}

std::unique_ptr<ScanManager> ScanManager::makeService() {
    return std::make_unique<ScanManager>(MulticastDnsScan::instance());
}

void ScanManager::startScan() {
    _results.clear();
    emit scanResultChanged(_results);
    printConsoleLine(QStringLiteral("startScan----------"));
    _scan.start();
}

void ScanManager::stopScan() {
    _scan.stop();
}

bool ScanManager::isScaning() const {
    return _scan.isScaning();
}

void ScanManager::_merge(const QList<LocalScanM>& list) {
    // Each emission carries every answer the scanner holds: collapse by id.
    const QList<LocalScanM> copy = list;
    for (const LocalScanM& x : copy) {
        bool matched = false;
        // Every entry with the same id takes the new answer; an unknown id is appended.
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
