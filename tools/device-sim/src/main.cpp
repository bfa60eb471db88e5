// tessaro-device-sim: one KVM device for the namespace lab, or the relay's
// address probe.
#include "tools/device-sim/src/AddressProbe.h"
#include "tools/device-sim/src/DeviceSim.h"
#include "tools/device-sim/src/Tools.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Signal self-pipe: the handler only writes one byte, and the read end wakes the event loop, where
// quitting is allowed.
int signalPipe[2] = {-1, -1};

// write is the only call here, since it may be made from a signal handler; the cast discards its
// result.
void onSignal(int) {
    const char c = 1;
    (void)!::write(signalPipe[1], &c, 1);
}

// Exit code 2 marks a usage error; main uses the same code for a configuration that cannot be
// loaded.
int usage() {
    std::fprintf(stderr, "usage: tessaro-device-sim device --config FILE\n"
                         "       tessaro-device-sim probe --listen ADDRESS --interface IF\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Arguments after the program name: three in device mode, five in probe mode.
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 3 && args.size() != 5)
        return usage();

    // SIGTERM and SIGINT end the event loop, so the interface and children go.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app,
                     [] { QCoreApplication::quit(); });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    QString error;
    std::unique_ptr<QObject> running;
    if (args.size() == 5 && args.at(0) == QLatin1String("probe") &&
        args.at(1) == QLatin1String("--listen") && args.at(3) == QLatin1String("--interface")) {
        // args[4] is the interface name and args[2] the address the probe listens on.
        auto probe = std::make_unique<devicesim::AddressProbe>(args.at(4));
        if (!probe->listen(args.at(2), &error)) {
            std::fprintf(stderr, "tessaro-device-sim: %s\n", qPrintable(error));
            return 1;
        }
        running = std::move(probe);
    } else if (args.size() == 3 && args.at(0) == QLatin1String("device") &&
               args.at(1) == QLatin1String("--config")) {
        std::optional<devicesim::DeviceConfig> config =
            devicesim::DeviceConfig::load(args.at(2), &error);
        if (config) {
            // The public key comes from wg pubkey fed the private key file; an unreadable file
            // sends empty input, which fails the check below.
            const devicesim::ToolRun pub =
                devicesim::runTool(devicesim::kWg, {QStringLiteral("pubkey")}, [&] {
                    QFile f(config->privateKeyFile);
                    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                }());
            config->publicKey = QString::fromLatin1(pub.out.trimmed());
            // A base64 WireGuard key is 44 characters, so any other length means the file held no
            // key.
            if (pub.exitCode != 0 || config->publicKey.size() != 44) {
                error = QStringLiteral("the private key file holds no WireGuard key");
                config.reset();
            }
        }
        if (!config) {
            std::fprintf(stderr, "tessaro-device-sim: %s\n", qPrintable(error));
            return 2;
        }
        auto device = std::make_unique<devicesim::DeviceSim>(*config);
        if (!device->start(&error)) {
            std::fprintf(stderr, "tessaro-device-sim: %s\n", qPrintable(error));
            return 1;
        }
        running = std::move(device);
    } else {
        return usage();
    }
    // ready is printed only after the chosen mode started, so whoever reads the output can wait
    // for it.
    devicesim::report(QStringLiteral("ready"));
    const int code = app.exec();
    // The running object is destroyed before stopped is printed, so its destructor's cleanup is
    // done by then.
    running.reset();
    devicesim::report(QStringLiteral("stopped"));
    return code;
}
