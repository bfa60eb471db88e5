/*
 * Writes each message as one prefixed, newline-terminated line on standard error.
 */
#include "tunnel-service/ServiceLog.h"

#include <cstdio>

void serviceLog(const QString& text) {
    std::fprintf(stderr, "tessaro-tunnel-service: %s\n", qPrintable(text));
}
