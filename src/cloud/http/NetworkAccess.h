#pragma once

class QNetworkAccessManager;

// The network access manager that every cloud call made on a thread shares,
// so connections and TLS sessions carry over from one call to the next.
// Per-call state (headers, time-outs, hooks) stays on each request.
//
// Owned here.  The main thread's manager goes when the application is about
// to quit or, at the latest, while the application object is destroyed, so
// its network thread never runs into the teardown of the application and the
// TLS backend; a worker thread's goes when that thread finishes.  Requests
// still under way then end unanswered: the program's end cancels them first
// (cancelCurrentThreadRequests), while their callers are still there.
class NetworkAccess {
public:
    // Created on the first call of a thread.
    static QNetworkAccessManager* forCurrentThread();
    // Frees the calling thread's manager now; the next call makes a new one.
    static void releaseCurrentThread();
    // Ends the calling thread's requests under way now, as cancelled; the
    // manager stays.  Gives how many were ended.
    static int cancelCurrentThreadRequests();
};
