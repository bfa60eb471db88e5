#include "LogProvider.h"

#include "Providers.h"
#include "log/LogData.h"
#include "log/LogUtil.h"
#include "storage/SpUtil.h"
#include "storage/StorageTool.h"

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
