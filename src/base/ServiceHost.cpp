#include "base/ServiceHost.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <thread>

namespace {
std::atomic<ServiceHost*> g_innermost{nullptr};
} // namespace

ServiceHost::ServiceHost() : outer_(g_innermost.load()) {
    g_innermost.store(this);
}

ServiceHost::~ServiceHost() {
    if (g_innermost.load() != this)
        qFatal("ServiceHost: hosts must end in the reverse order they were made");
    // Newest first: a service may use the ones made before it until it ends.  It stays
    // listed while it ends, so what it looks up then is found, not made anew.
    for (;;) {
        void* service = nullptr;
        void (*end)(void*) = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (services_.empty())
                break;
            service = services_.back().service.get();
            end = services_.back().service.get_deleter();
        }
        end(service);
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = std::find_if(services_.begin(), services_.end(),
                                     [&](const Entry& e) { return e.service.get() == service; });
        (void)it->service.release();
        services_.erase(it);
    }
    g_innermost.store(outer_);
}

ServiceHost& ServiceHost::current() {
    ServiceHost* host = g_innermost.load();
    if (!host)
        qFatal("ServiceHost: a service was looked up with no host (before the start or after "
               "the end)");
    return *host;
}

ServiceHost* ServiceHost::active() {
    return g_innermost.load();
}

void* ServiceHost::lookup(std::type_index type) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find_if(services_.begin(), services_.end(),
                                 [&](const Entry& e) { return e.type == type; });
    return it != services_.end() ? it->service.get() : nullptr;
}

void* ServiceHost::create(std::type_index type, Maker maker) {
    const Making making{type, std::this_thread::get_id()};
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(creating_.begin(), creating_.end(), making) != creating_.end())
            qFatal("ServiceHost: %s looked itself up while being made", type.name());
        creating_.push_back(making);
    }
    // Not under the lock: the constructor may look up the services it uses.
    Held made = maker();
    const std::lock_guard<std::mutex> lock(mutex_);
    creating_.erase(std::find(creating_.begin(), creating_.end(), making));
    // Another thread's first lookup may have made it meanwhile: one service serves all.
    const auto it = std::find_if(services_.begin(), services_.end(),
                                 [&](const Entry& e) { return e.type == type; });
    if (it != services_.end())
        return it->service.get();
    services_.push_back(Entry{type, std::move(made)});
    return services_.back().service.get();
}

void ServiceHost::adopt(std::type_index type, Held service) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (std::any_of(services_.begin(), services_.end(),
                    [&](const Entry& e) { return e.type == type; }))
        qFatal("ServiceHost: %s is made twice", type.name());
    services_.push_back(Entry{type, std::move(service)});
}
