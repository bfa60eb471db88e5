// The JSON of a message from the tunnel service.

#include "tests/fuzz/FuzzSupport.h"
#include "tunnel/GrpcEnvelope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)grpc_envelope::parseEnvelope(fuzzsupport::bytes(data, size));
    return 0;
}
