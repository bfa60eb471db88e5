#include "device/discovery/ScanManager.h"

#include "core/process/Console.h"
#include "device/discovery/MulticastDnsScan.h"

namespace {
std::unique_ptr<ScanManager>& held() {
    static std::unique_ptr<ScanManager> manager;
    return manager;
}
} // namespace

ScanManager& ScanManager::instance() {
    if (!held())
        held().reset(new ScanManager);
    return *held();
}

void ScanManager::resetInstance() {
    held().reset();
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
