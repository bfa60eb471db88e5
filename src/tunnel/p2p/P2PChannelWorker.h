#pragma once

#include "tunnel/P2PWorker.h"
#include "tunnel/p2p/P2PTcpChannel.h"

#include <memory>

// The peer-to-peer worker proper: makes the control channel on its thread
// and hands it every message of the tunnel service.  There is no platform
// access to prepare on Linux (the Windows worker needs a root token here).
class P2PChannelWorker : public P2PWorker {
    Q_OBJECT
public:
    using P2PWorker::P2PWorker;
    ~P2PChannelWorker() override;

    P2PTcpChannel* channel() const { return channel_.get(); }

protected:
    void run() override;
    void onPortMessage(const QVariantMap& message) override;

private:
    P2PTcpChannel::UiSendPort uiSendPort();

    std::unique_ptr<P2PTcpChannel> channel_;
};
