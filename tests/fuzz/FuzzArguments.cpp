// The argument list a second start hands to the first.

#include "FuzzSupport.h"
#include "process/SingleInstanceGuard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QString error;
    (void)SingleInstanceGuard::decodeArguments(fuzzsupport::bytes(data, size), &error);
    return 0;
}
