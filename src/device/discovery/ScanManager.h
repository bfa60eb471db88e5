#pragma once

#include "device/discovery/ScanModels.h"

#include <QList>
#include <QObject>
#include <memory>

// Merges the scanner's answers by device id into the list the find-device
// page shows.
class ScanManager : public QObject {
    Q_OBJECT
public:
    static ScanManager& instance();
    // Tests: the next instance() is a new manager with no results.
    static void resetInstance();

    void startScan();
    void stopScan();
    bool isScaning() const;
    const QList<ScanResultM>& scanResults() const { return _results; }

signals:
    void isScaningChanged(bool scanning);
    // Emitted once per merged record, always with the current list.
    void scanResultChanged(const QList<ScanResultM>& results);

private:
    ScanManager();
    void _merge(const QList<LocalScanM>& list);

    QList<ScanResultM> _results;
};
