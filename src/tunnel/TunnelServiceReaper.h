#pragma once

#include <QObject>

class TunnelServiceLink;

// Holds the connections whose plugin let go of them while their service still ran:
// each is deleted once the service has closed its end.  Their input is closed, on
// which the service takes its interface down by itself.  One for the run (a service
// of the host); its end gives a service still running the time to take its interface
// down before the program is gone.
class TunnelServiceReaper : public QObject {
public:
    static constexpr int kEndWaitMs = 3000;

    TunnelServiceReaper() = default;
    ~TunnelServiceReaper() override;

    // Takes `link` over, closing its input.  With no host to hold it (before the start,
    // after the end) the connection is closed at once.
    static void adopt(TunnelServiceLink* link);
};
