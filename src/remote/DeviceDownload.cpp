/*
 * Fetches a file the device's console page asks for and writes it where the user chooses. run
 * decodes the message, asks for a target and checks that the URL is on the device before transfer
 * sends a DownloadClient request carrying the device token as a cookie. Bytes go into a QSaveFile
 * that replaces the target only after a complete transfer. Progress, completion and failure reach
 * the console window as scripts, with the window looked up again at each step. The context's
 * started and ended callbacks bracket the client's life, so its close() can abort the transfer
 * from outside.
 */
#include "remote/DeviceDownload.h"

#include "core/config/AppEnvConfig.h"
#include "core/process/Console.h"
#include "core/storage/StorageTool.h"
#include "remote/ConsolePageScripts.h"
#include "remote/PageMessage.h"
#include "remote/WebViewWindow.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>

namespace cs = console_scripts;

DownloadClient::DownloadClient(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

void DownloadClient::setReply(QNetworkReply* reply) {
    reply_ = reply;
}

// Only a running reply is aborted; reply_ is a QPointer, so a reply already deleted leaves nothing
// to do.
void DownloadClient::close() {
    if (reply_ && reply_->isRunning())
        reply_->abort();
}

namespace device_download {

namespace {

// Runs the script in the console window, when there is one now.
void inConsole(const Context& context, const QString& script) {
    // The callback is asked anew each time, so a window closed mid-download just gets no more
    // scripts.
    if (const QPointer<WebViewWindow> window = context.console ? context.console() : nullptr)
        window->evaluateJavaScript(script);
}

QNetworkRequest deviceRequest(const QUrl& url) {
    QNetworkRequest request(url);
    // Starts from the default configuration and requires the device's certificate to be verified.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    // No redirect may take the device's cookie elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    // Without a stored token the cookie carries the text null; NUL characters are removed before
    // the token goes into the header.
    QString token = StorageTool::deviceToken().value_or(QStringLiteral("null"));
    token.remove(QChar(0));
    request.setRawHeader("Cookie", "auth_token=" + token.toUtf8());
    request.setRawHeader("User-Agent", kUserAgent.toLatin1());
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Connection", "keep-alive");
    return request;
}

// The transfer into the open file; the failure's text, none on success.
QCoro::Task<std::optional<QString>> transfer(const Context& context, const QUrl& url,
                                             QSaveFile& file) {
    // The client is parented to the owner; the QPointer turns null if the owner takes the client
    // with it during the wait.
    QPointer<DownloadClient> client = new DownloadClient(context.owner.data());
    if (context.started)
        context.started(client);
    QPointer<QNetworkReply> reply = client->manager()->get(deviceRequest(url));
    client->setReply(reply);

    std::optional<QString> failure;
    qint64 total = -1;
    qint64 received = 0;
    qint64 lastReceived = 0;
    QElapsedTimer lastTime;
    lastTime.start();
    bool headersSeen = false;
    // Clamped to at least 1 ms, so the division in onTick never divides by zero.
    const int tickMs = std::max(1, context.timings.tickMs);

    // Runs once, from metaDataChanged or from the first data; any status but 200 records a failure
    // such as "HTTP 404" and aborts.
    auto onHeaders = [&] {
        if (headersSeen || !reply)
            return;
        headersSeen = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) {
            failure = QStringLiteral("HTTP ") + QString::number(status);
            reply->abort();
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        total = length.isValid() ? length.toLongLong() : -1;
        received = 0;
        lastReceived = 0;
        lastTime.restart();
        // An unknown length (-1) or one below kLargeBytes gets 100% at once and no tick reports.
        if (total < kLargeBytes)
            inConsole(context, QStringLiteral("window.updateDownloadProgress(100, \"0.00\")"));
    };
    auto onData = [&] {
        if (!reply)
            return;
        if (!headersSeen)
            onHeaders();
        if (failure)
            return;
        const QByteArray chunk = reply->readAll();
        // A short write records the file's error and aborts the reply, so no further data is
        // written.
        if (file.write(chunk) != chunk.size()) {
            failure = file.errorString();
            reply->abort();
            return;
        }
        received += chunk.size();
    };
    // Counts time in whole ticks: with tickMs 1000, after 2300 ms elapsed is 2 and seconds 2.0, so
    // 6 MiB received since the last tick reports "3.00" MB/s; before a full tick nothing changes.
    auto onTick = [&] {
        const qint64 elapsed = lastTime.elapsed() / tickMs;
        if (elapsed <= 0)
            return;
        if (total >= kLargeBytes) {
            const int percent = int(std::floor(double(received) / double(total) * 100.0));
            const double seconds = double(elapsed) * tickMs / 1000.0;
            const QString speed =
                QString::number(double(received - lastReceived) / seconds / 1048576.0, 'f', 2);
            printConsoleLine(QStringLiteral("下载进度: ") + QString::number(percent) +
                             QStringLiteral("%, 速度: ") + speed + QStringLiteral("MB/s"));
            inConsole(context, cs::updateDownloadProgress(percent, speed));
        }
        lastReceived = received;
        lastTime.restart();
    };
    QTimer tick;
    // The lambdas hold references into this frame; they are cut before it ends.
    const QMetaObject::Connection c1 =
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, onHeaders);
    const QMetaObject::Connection c2 =
        QObject::connect(reply, &QNetworkReply::readyRead, reply, onData);
    const QMetaObject::Connection c3 = QObject::connect(&tick, &QTimer::timeout, onTick);
    tick.start(tickMs);

    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    // Data that came with the end is read once more; the reply's own error counts only when
    // nothing failed before, so an abort after a bad status keeps "HTTP 404" rather than the
    // abort's text.
    if (reply) {
        onData();
        if (!failure && reply->error() != QNetworkReply::NoError)
            failure = reply->errorString();
        if (!failure && !headersSeen)
            failure = QStringLiteral("no reply");
    } else if (!failure) {
        failure = QStringLiteral("the download was dropped");
    }
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    tick.stop();
    // Freed with deleteLater rather than delete, since this can run while the reply is still
    // emitting finished.
    if (reply) {
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    // ended hears the client before it is freed, pairing with started.
    if (client) {
        if (context.ended)
            context.ended(client);
        client->deleteLater();
    }
    co_return failure;
}

} // namespace

std::optional<Request> parseRequest(const QString& message, const QString& channelIp,
                                    QString* error) {
    const std::optional<QJsonObject> json = page_message::decode(message, error);
    if (!json)
        return std::nullopt;
    Request request;
    const QJsonValue payload = json->value(QStringLiteral("payload"));
    if (payload.isObject()) {
        const QJsonObject p = payload.toObject();
        const QString path = p.value(QStringLiteral("url")).toString();
        request.fileName = p.contains(QStringLiteral("fileName"))
                               ? p.value(QStringLiteral("fileName")).toString()
                               : kDefaultFileName;
        if (!path.isEmpty())
            request.url = QStringLiteral("https://") + channelIp + path;
    }
    return request;
}

bool isDeviceDownloadUrl(const QUrl& url, const QString& channelIp) {
    const QUrl device(QStringLiteral("https://") + channelIp + QStringLiteral("/"));
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty() &&
           device.isValid() && url.host() == device.host() && url.port() == device.port() &&
           url.userInfo().isEmpty();
}

// Message and context are taken by value so they outlive the caller across the awaits.
QCoro::Task<> run(QString message, Context context) {
    QString parseError;
    const std::optional<Request> request = parseRequest(message, context.channelIp, &parseError);
    if (!request) {
        printConsoleLine(QStringLiteral("解析下载消息错误: ") + parseError);
        co_return;
    }
    const bool chinese = AppEnvConfig::currentLanguage() == QStringLiteral("zh");
    std::optional<QString> fileName = request->fileName;
    // Only without a suggested name does the URL's image query item become one; with neither, the
    // chooser gets an empty name.
    if (!fileName) {
        const QString image =
            QUrlQuery(QUrl(request->url).query()).queryItemValue(QStringLiteral("image"));
        if (!image.isEmpty())
            fileName = image;
    }

    const std::optional<QString> target =
        co_await context.chooseTarget(fileName.value_or(QString()));
    // Cancelling the chooser ends the download before any overlay is shown.
    if (!target)
        co_return;
    inConsole(context, cs::downloadOverlay(chinese));

    // Written beside the target and put in its place only once complete: a
    // failed download leaves the file that was there as it was.
    QSaveFile file(*target);
    std::optional<QString> failure;
    const QUrl url(request->url);
    // Checked after the overlay is up, so a bad address shows there as a failure and the cookie is
    // never sent to it.
    if (!isDeviceDownloadUrl(url, context.channelIp))
        failure = QStringLiteral("not a download address of the device");
    else if (!file.open(QIODevice::WriteOnly))
        failure = file.errorString();
    else
        failure = co_await transfer(context, url, file);
    // A complete transfer still fails if the file cannot be moved into place.
    if (!failure && !file.commit())
        failure = file.errorString();

    if (!failure) {
        inConsole(context, cs::downloadCompleted(chinese, context.timings.overlayDoneMs));
    } else {
        printConsoleLine(QStringLiteral("Download Error: ") + *failure);
        inConsole(context, cs::downloadFailed(*failure, context.timings.overlayErrorMs));
    }
    // A commit closes the file, so this runs only when the commit was not reached or failed.
    if (file.isOpen())
        file.cancelWriting(); // the partial copy goes
}

} // namespace device_download
