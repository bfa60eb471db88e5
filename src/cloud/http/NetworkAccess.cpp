#include "cloud/http/NetworkAccess.h"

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

namespace {

// Cloud calls keep no cookies, neither from nor for any reply.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

struct Registry {
    QMutex mutex;
    QHash<QThread*, QNetworkAccessManager*> managers;
    bool postRoutineAdded = false;
    bool quitHooked = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

QNetworkAccessManager* managerOf(QThread* thread) {
    QMutexLocker lock(&registry().mutex);
    return registry().managers.value(thread);
}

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

void releaseFor(QThread* thread) {
    QNetworkAccessManager* manager = nullptr;
    {
        QMutexLocker lock(&registry().mutex);
        manager = registry().managers.take(thread);
    }
    delete manager;
}

void releaseMainThread() {
    {
        QMutexLocker lock(&registry().mutex);
        // A later application object adds the routine again.
        registry().postRoutineAdded = false;
        registry().quitHooked = false;
    }
    releaseFor(QThread::currentThread());
}

QNetworkAccessManager* makeManager() {
    auto* manager = new QNetworkAccessManager();
    manager->setCookieJar(new NoCookieJar(manager));
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    manager->setStrictTransportSecurityEnabled(true);
    return manager;
}

} // namespace

QNetworkAccessManager* NetworkAccess::forCurrentThread() {
    QThread* thread = QThread::currentThread();
    Registry& r = registry();
    {
        QMutexLocker lock(&r.mutex);
        if (QNetworkAccessManager* existing = r.managers.value(thread))
            return existing;
    }
    QNetworkAccessManager* manager = makeManager();
    QCoreApplication* app = QCoreApplication::instance();
    bool hookQuit = false;
    bool addRoutine = false;
    {
        QMutexLocker lock(&r.mutex);
        r.managers.insert(thread, manager);
        if (app && thread == app->thread()) {
            hookQuit = !r.quitHooked;
            addRoutine = !r.postRoutineAdded;
            r.quitHooked = true;
            r.postRoutineAdded = true;
        }
    }
    if (app && thread == app->thread()) {
        // Once per application, whatever the number of calls.
        if (hookQuit)
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             [] { NetworkAccess::releaseCurrentThread(); });
        // Test mains never emit aboutToQuit; the application's destructor
        // runs the post routines before anything of it is torn down.
        if (addRoutine)
            qAddPostRoutine(&releaseMainThread);
    } else {
        QObject::connect(
            thread, &QThread::finished, manager, [thread] { releaseFor(thread); },
            Qt::DirectConnection);
    }
    return manager;
}

int NetworkAccess::cancelCurrentThreadRequests() {
    return cancelRequests(managerOf(QThread::currentThread()));
}

void NetworkAccess::releaseCurrentThread() {
    releaseFor(QThread::currentThread());
}
