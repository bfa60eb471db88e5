#include "cloud/http/NetworkAccess.h"

#include "base/ServiceHost.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

struct NetworkAccess::Managers {
    QMutex mutex;
    QHash<QThread*, QNetworkAccessManager*> byThread;

    QNetworkAccessManager* of(QThread* thread) {
        QMutexLocker lock(&mutex);
        return byThread.value(thread);
    }
    // Takes the thread's manager out of the list when it is still this one.
    void forget(QThread* thread, QNetworkAccessManager* manager) {
        QMutexLocker lock(&mutex);
        if (byThread.value(thread) == manager)
            byThread.remove(thread);
    }
    QNetworkAccessManager* take(QThread* thread) {
        QMutexLocker lock(&mutex);
        return byThread.take(thread);
    }
};

namespace {

// Cloud calls keep no cookies, neither from nor for any reply.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Ends the requests under way as cancelled; the calls awaiting them resume at once.
int cancelRequests(QNetworkAccessManager* manager) {
    if (!manager)
        return 0;
    QList<QPointer<QNetworkReply>> running;
    for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>())
        running.append(reply);
    int ended = 0;
    for (const QPointer<QNetworkReply>& reply : running) {
        // A call that resumed may have ended or deleted others meanwhile.
        if (reply && reply->isRunning()) {
            reply->abort();
            ++ended;
        }
    }
    return ended;
}

QNetworkAccessManager* makeManager() {
    auto* manager = new QNetworkAccessManager();
    manager->setCookieJar(new NoCookieJar(manager));
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    manager->setStrictTransportSecurityEnabled(true);
    return manager;
}

// Frees `manager` from its own thread when that thread finishes, whether or not a
// list still holds it.
void freeWithThread(QThread* thread, QNetworkAccessManager* manager,
                    std::weak_ptr<NetworkAccess::Managers> listed) {
    QObject::connect(
        thread, &QThread::finished, manager,
        [thread, manager, listed] {
            if (const auto managers = listed.lock())
                managers->forget(thread, manager);
            delete manager;
        },
        Qt::DirectConnection);
}

} // namespace

NetworkAccess::NetworkAccess() : managers_(std::make_shared<Managers>()) {}

NetworkAccess::~NetworkAccess() {
    QObject::disconnect(quitHook_);
    // Only this thread's manager is ours to delete; a worker's goes with its thread.
    delete managers_->take(QThread::currentThread());
}

QNetworkAccessManager* NetworkAccess::forCurrentThread() {
    QThread* thread = QThread::currentThread();
    ServiceHost* host = ServiceHost::active();
    if (!host) {
        // A worker still calling after the end: a manager of its own until it ends.
        qWarning("cloud call with no service host; its manager is not shared");
        QNetworkAccessManager* manager = makeManager();
        freeWithThread(thread, manager, {});
        return manager;
    }
    NetworkAccess& access = host->service<NetworkAccess>();
    if (QNetworkAccessManager* existing = access.managers_->of(thread))
        return existing;
    QNetworkAccessManager* manager = makeManager();
    {
        QMutexLocker lock(&access.managers_->mutex);
        access.managers_->byThread.insert(thread, manager);
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (app && thread == app->thread()) {
        // Once per host, whatever the number of calls.
        if (!access.quitHook_)
            access.quitHook_ = QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                                                [] { NetworkAccess::releaseCurrentThread(); });
    } else {
        freeWithThread(thread, manager, access.managers_);
    }
    return manager;
}

int NetworkAccess::cancelCurrentThreadRequests() {
    const NetworkAccess* access = ServiceHost::find<NetworkAccess>();
    return access ? cancelRequests(access->managers_->of(QThread::currentThread())) : 0;
}

void NetworkAccess::releaseCurrentThread() {
    if (const NetworkAccess* access = ServiceHost::find<NetworkAccess>())
        delete access->managers_->take(QThread::currentThread());
}
