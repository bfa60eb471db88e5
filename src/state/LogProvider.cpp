#include "state/LogProvider.h"

#include "core/log/LogData.h"
#include "core/log/LogUtil.h"
#include "core/storage/SpUtil.h"
#include "core/storage/StorageTool.h"
#include "state/Providers.h"

LogProvider::LogProvider(QObject* parent) : QObject(parent), _showLog(LogUtil::logEnable()) {
    LogData::setMemoryLogEnabled(_showLog);
}

LogProvider& LogProvider::provider() {
    return Providers::log();
}

void LogProvider::setShowLog(bool value) {
    if (value == _showLog)
        return;
    _showLog = value;
    LogData::setMemoryLogEnabled(value);
    // The switch has changed for this run whether or not the write succeeds.
    SpUtil::getInstance().putBool(StorageTool::kAppLogEnable, value);
    emit changed();
}
