/*
 * Keeps one process-wide list of reset functions guarded by a mutex. resetAll copies the list
 * under the lock and calls each function outside it, so a reset can call addReset without
 * deadlock; a reset added during that run is not called in the same run.
 */
#include "core/util/Installable.h"

#include <mutex>
#include <vector>

namespace installable {

namespace {
struct Resets {
    std::mutex mutex;
    std::vector<void (*)()> all;
};

Resets& resets() {
    static Resets r;
    return r;
}
} // namespace

void addReset(void (*reset)()) {
    Resets& r = resets();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.all.push_back(reset);
}

void resetAll() {
    Resets& r = resets();
    std::vector<void (*)()> all;
    {
        const std::lock_guard<std::mutex> lock(r.mutex);
        all = r.all;
    }
    for (void (*reset)() : all)
        reset();
}

} // namespace installable
