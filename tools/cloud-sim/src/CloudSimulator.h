#pragma once

#include "tools/cloud-sim/src/SimApi.h"
#include "tools/cloud-sim/src/SimReply.h"
#include "tools/cloud-sim/src/SimStore.h"

#include <QFile>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QHttpServerRequest;

namespace cloudsim {

class PendingReply;
class SimHttpServer;

struct SimOptions {
    quint16 port = 18443;     // 0: any free port
    QList<quint16> alsoPorts; // more ports serving the same cloud (one per region)
    QString certFile = defaultCertFile();
    QString keyFile = defaultKeyFile();
    QString rsaKeyFile = defaultRsaKeyFile();
    QString stateFile; // empty: nothing is kept across runs
    QString logFile;   // empty: standard output only
    // A JSON file published as the version file of every build channel
    // (under /app/kvm/); empty: none is published.
    QString versionFile;
    bool echo = true; // log lines to standard output

    static QString defaultCertFile();
    static QString defaultKeyFile();
    static QString defaultRsaKeyFile();
};

struct StartResult {
    bool ok = false;
    QString error;
    quint16 port = 0;
};

// The local cloud: the API on https://localhost:PORT (loopback only) plus
// the test controls under "/__sim/".
class CloudSimulator : public QObject {
    Q_OBJECT
public:
    explicit CloudSimulator(QObject* parent = nullptr);
    ~CloudSimulator() override;

    StartResult start(const SimOptions& options);
    quint16 port() const { return port_; }
    QString baseUrl() const;

    // For tests that run the simulator in their own process.
    void setClock(std::function<qint64()> nowMs);
    std::optional<QString> lastMailCode(const QString& email) const;
    std::optional<QString> authenticatorCode(const QString& username) const;
    QJsonArray requestLog() const { return requestLog_; }
    SimStore& store() { return store_; }
    const QList<SimNetwork>& networks() const;

signals:
    void logLine(const QString& line);
    void mailSent(const QString& to, const QString& purpose, const QString& code);

private:
    struct Fault {
        int id = 0;
        QString path;
        QByteArray method;
        int delayMs = 0;
        std::optional<SimReply> reply; // none: only delayed
        int remaining = -1;            // -1: for every request
    };

    void onRequest(const QHttpServerRequest& request, std::shared_ptr<PendingReply> pending);
    SimReply handleControl(const SimRequest& req);
    // The published version file at its paths; none for any other path.
    std::optional<SimReply> publishedFile(const SimRequest& req) const;
    SimReply addFault(const QJsonObject& rule);
    SimReply setDevice(const QJsonObject& rule);
    QJsonArray networksJson() const;
    std::optional<Fault> takeFault(const SimRequest& req);
    int recordRequest(const SimRequest& req, int connection);
    void recordReply(int seq, const SimReply& reply);
    void write(const QString& line, bool stamped = true);
    void onMail(const MailMessage& mail);
    void makeApi();
    bool loadState(QString* error);
    void saveState();

    SimOptions options_;
    std::function<qint64()> clock_;
    SimStore store_;
    std::optional<RsaPrivateKey> rsaKey_;
    std::unique_ptr<SimApi> api_;
    std::unique_ptr<SimHttpServer> server_;
    QFile logFile_;
    quint16 port_ = 0;
    QByteArray versionFile_; // empty: none published
    QList<Fault> faults_;
    int nextFaultId_ = 1;
    QJsonArray requestLog_;
    int nextSeq_ = 1;
    QHash<QString, QString> lastMailCodes_; // address (lower case) -> code
};

} // namespace cloudsim
