// A configuration text handed to the tunnel service.

#include "tests/fuzz/FuzzSupport.h"
#include "tunnel-service/WgConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)WgConfig::parse(QString::fromUtf8(fuzzsupport::bytes(data, size)));
    return 0;
}
