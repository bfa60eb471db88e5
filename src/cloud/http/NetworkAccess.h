#pragma once

#include <QMetaObject>
#include <memory>

class QNetworkAccessManager;

// The network access manager that every cloud call made on a thread shares,
// so connections and TLS sessions carry over from one call to the next.
// Per-call state (headers, time-outs, hooks) stays on each request.
//
// The managers are listed in a service of the host.  The main thread's goes
// when the application is about to quit or, at the latest, with the host
// (before the application object), so its network thread never runs into the
// teardown of the application and the TLS backend; a worker thread's goes
// when that thread finishes, also when that is after the host's end.
// Requests still under way then end unanswered: the program's end cancels
// them first (cancelCurrentThreadRequests), while their callers are still
// there.
class NetworkAccess {
public:
    NetworkAccess();
    ~NetworkAccess();
    NetworkAccess(const NetworkAccess&) = delete;
    NetworkAccess& operator=(const NetworkAccess&) = delete;

    // Created on the first call of a thread.
    static QNetworkAccessManager* forCurrentThread();
    // Frees the calling thread's manager now; the next call makes a new one.
    static void releaseCurrentThread();
    // Ends the calling thread's requests under way now, as cancelled; the
    // manager stays.  Gives how many were ended.
    static int cancelCurrentThreadRequests();

    // Shared with the handlers that free a worker's manager when its thread ends.
    struct Managers;

private:
    std::shared_ptr<Managers> managers_;
    QMetaObject::Connection quitHook_;
};
