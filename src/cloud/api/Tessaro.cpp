/*
 * A function-local static, built once on the first instance() call.
 */
#include "cloud/api/Tessaro.h"

Tessaro& Tessaro::instance() {
    static Tessaro tessaro;
    return tessaro;
}
