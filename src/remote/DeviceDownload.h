#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class WebViewWindow;

// The client of a running download: a network access manager and its one
// reply.  close() drops the transfer at once (the download then fails).
class DownloadClient : public QObject {
    Q_OBJECT
public:
    explicit DownloadClient(QObject* parent = nullptr);
    QNetworkAccessManager* manager() const { return manager_; }
    void setReply(QNetworkReply* reply);
    void close();

private:
    QNetworkAccessManager* manager_;
    QPointer<QNetworkReply> reply_;
};

// A file the device page asks for ("download_file"), fetched from the device
// with its token and written where the user chose.
namespace device_download {

inline const QString kDefaultFileName = QStringLiteral("tessaro_device_log.zip");
// The user agent of the download and of the console's pages.
inline const QString kUserAgent = QStringLiteral("Tessaro/1.0.0");
// From this size on progress is reported every tick; below it 100% at once.
constexpr qint64 kLargeBytes = 5242880;

// What a "download_file" message asks for: the URL ("" without a path) and
// the file name to suggest (none when the payload is no object).
struct Request {
    QString url;
    std::optional<QString> fileName;
};
// The message decoded, or none with `error` set when it is no JSON object.
std::optional<Request> parseRequest(const QString& message, const QString& channelIp,
                                    QString* error);
// Whether the device's cookie may go there: https on the device's own address
// (host and port) without user information.
bool isDeviceDownloadUrl(const QUrl& url, const QString& channelIp);

struct Timings {
    // Progress ticks; speeds are counted in whole ticks.
    int tickMs = 1000;
    // How long the overlay stays after success and after a failure.
    int overlayDoneMs = 2000;
    int overlayErrorMs = 3000;
};

// What one download works with.
struct Context {
    QString channelIp;
    // The console window as it is at each step (the overlay goes there), or null.
    std::function<QPointer<WebViewWindow>()> console;
    // Asks where the file goes (the suggested name in); none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString)> chooseTarget;
    // Told of the download's client when it starts and when it has ended.
    std::function<void(DownloadClient*)> started;
    std::function<void(DownloadClient*)> ended;
    Timings timings;
    // The client's parent.
    QPointer<QObject> owner;
};

// One download, from the message to the file in place (or the overlay's
// error); every failure after the target was chosen shows in the overlay.
QCoro::Task<> run(QString message, Context context);

} // namespace device_download
