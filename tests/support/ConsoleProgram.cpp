#include "remote/ConsoleProcess.h"

// The binaries that open console windows run the console program of this build.
namespace {
const bool kConsoleProgramSet = [] {
    ConsoleProcess::setProgramPath(QStringLiteral(TESSARO_BINARY_DIR "/bin/tessaro-console"));
    return true;
}();
} // namespace
