// mDNS packets as they arrive from the network, and what the querier then
// takes from them into its cache.

#include "device/discovery/MdnsCache.h"
#include "device/discovery/MdnsMessage.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<mdns::Message> message = mdns::parse(fuzzsupport::bytes(data, size));
    if (!message)
        return 0;
    for (const mdns::Record& record : message->records) {
        (void)record.describe();
        (void)record.text();
    }
    const QList<mdns::LocalNetwork> networks{{QHostAddress(QStringLiteral("192.168.1.2")), 24}};
    const QHostAddress onLink(QStringLiteral("192.168.1.20"));
    const QList<mdns::Record> accepted = mdns::acceptedRecords(*message, onLink, 5353, networks);
    // Never from another port or from off the link.
    if (!mdns::acceptedRecords(*message, onLink, 40000, networks).isEmpty() ||
        !mdns::acceptedRecords(*message, QHostAddress(QStringLiteral("10.0.0.1")), 5353, networks)
             .isEmpty())
        std::abort();
    // Small limits, so every packet also runs the dropping.
    mdns::Cache cache({.perName = 2, .total = 8});
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    cache.apply(accepted, now);
    cache.apply(accepted, now.addSecs(1));
    if (cache.size() > 8)
        std::abort();
    for (const mdns::Record& kept : cache.records())
        if (kept.ttl == 0 || cache.sizeOf(kept.name, kept.type) > 2)
            std::abort();
    return 0;
}
