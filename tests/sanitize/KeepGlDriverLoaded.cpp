// Mesa's software GL driver keeps per-process state it never frees, which
// tests/sanitize/lsan.supp names.  A real X window's GL display loads the
// driver and unloads it when the display closes; once unloaded, its
// allocations carry no module name at the leak check and the suppression
// misses them.  A sanitized binary that shows such windows keeps the driver
// loaded until it ends.
#include <dlfcn.h>

namespace {
[[maybe_unused]] const bool driverKept =
    dlopen(TESSARO_GL_DRIVER, RTLD_LAZY | RTLD_NODELETE) != nullptr;
} // namespace
