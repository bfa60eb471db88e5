#pragma once

// What every harness needs: an application object for the Qt parts that want
// one, made once per process, and no log noise (it would slow the fuzzer).

#include "base/ServiceHost.h"

#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <new>

namespace fuzzsupport {

inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "tessaro-fuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the fuzzer ends the process through exit(), when Qt's
    // own statics are already gone and the application's destructor would crash.
    alignas(QCoreApplication) static unsigned char storage[sizeof(QCoreApplication)];
    if (!QCoreApplication::instance()) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        ::new (storage) QCoreApplication(argc, argv);
    }
}

// The run's services, for a harness whose code uses them; never ended, as the
// application above.
inline ServiceHost& ensureHost() {
    alignas(ServiceHost) static unsigned char storage[sizeof(ServiceHost)];
    static ServiceHost* host = ::new (storage) ServiceHost;
    return *host;
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace fuzzsupport
