// mDNS packets as they arrive from the network.

#include "FuzzSupport.h"
#include "device/discovery/MdnsMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<mdns::Message> message = mdns::parse(fuzzsupport::bytes(data, size));
    if (message) {
        for (const mdns::Record& record : message->records) {
            (void)record.describe();
            (void)record.text();
            (void)record.sameData(message->records.first());
        }
    }
    return 0;
}
