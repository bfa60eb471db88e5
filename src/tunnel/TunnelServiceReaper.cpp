/*
 * Keeps released tunnel-service links alive as children of the host's reaper until the service
 * closes its end; the destructor waits up to kEndWaitMs on each remaining link in turn before
 * deleting it.
 */
#include "tunnel/TunnelServiceReaper.h"

#include "base/ServiceHost.h"
#include "tunnel/TunnelServiceLink.h"

#include <QCoreApplication>

TunnelServiceReaper::~TunnelServiceReaper() {
    for (TunnelServiceLink* link : findChildren<TunnelServiceLink*>(Qt::FindDirectChildrenOnly)) {
        link->waitForClosed(kEndWaitMs);
        delete link;
    }
}

void TunnelServiceReaper::adopt(TunnelServiceLink* link) {
    if (!QCoreApplication::instance() || !ServiceHost::active()) {
        delete link;
        return;
    }
    link->setParent(&ServiceHost::get<TunnelServiceReaper>());
    link->closeInput();
    if (!link->isOpen())
        link->deleteLater();
    else
        QObject::connect(link, &TunnelServiceLink::closed, link, &QObject::deleteLater);
}
