// The argument list a second start hands to the first.

#include "core/process/SingleInstanceGuard.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString error;
    (void)SingleInstanceGuard::decodeArguments(fuzzsupport::bytes(data, size), &error);
    return 0;
}
