// The tunnel service's ring-log file as the watcher reads it.

#include "tests/fuzz/FuzzSupport.h"
#include "tunnel/LogWatcher.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogWatcher watcher;
    // A clock inside the slots' likely range, so fresh lines reach the callbacks.
    watcher.setClock([] { return qint64(1700000000000); });
    watcher.setCallbacks([](const QString&, const QString&) {},
                         [](const QString&, const QString&) {},
                         [](const QString&, const QString&, int) {});
    (void)watcher.parseLogContent(fuzzsupport::bytes(data, size));
    return 0;
}
