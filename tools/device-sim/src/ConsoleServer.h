#pragma once

#include "tools/device-sim/src/DeviceConfig.h"

#include <QAbstractHttpServer>

namespace devicesim {

// The device's web console over HTTPS on its tunnel address: the console page
// (which signs in by cookie and posts the messages the program's bridge
// handles), a log file to download, a status call and the terminal page.
class ConsoleServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit ConsoleServer(const DeviceConfig& config, QObject* parent = nullptr)
        : QAbstractHttpServer(parent), config_(config) {}
    bool start(QString* error);

    static constexpr qsizetype kLogFileSize = 256 * 1024;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    bool signedIn(const QHttpServerRequest& request) const;
    QByteArray consolePage() const;

    DeviceConfig config_;
};

} // namespace devicesim
