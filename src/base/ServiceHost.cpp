/*
 * Keeps a stack of hosts: g_innermost points at the newest one, and each host remembers the one
 * made before it. A host lists its type-erased services in the order they were made, under one
 * mutex. A service is either made by a maker through create, outside the lock, or handed over
 * through adopt, and lookup finds it by type. A host ends its services newest first, and any
 * making while it ends is fatal.
 */
#include "base/ServiceHost.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <thread>

namespace {
std::atomic<ServiceHost*> g_innermost{nullptr};
} // namespace

ServiceHost::ServiceHost() : outer_(g_innermost.load()) {
    g_innermost.store(this);
}

ServiceHost::~ServiceHost() {
    // Hosts must end in the reverse order of their making, so this host has to be the innermost.
    if (g_innermost.load() != this)
        qFatal("ServiceHost: hosts must end in the reverse order they were made");
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set before the first service ends, so every create or adopt from here on is refused.
        ending_ = true;
    }
    // Newest first: a service may use the ones made before it until it ends.  It stays
    // listed while it ends, so what it looks up then is found, not made anew.
    for (;;) {
        void* service = nullptr;
        void (*end)(void*) = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (services_.empty())
                break;
            // The pointer and deleter are taken under the lock, but end is called outside it, so a
            // service that is ending can still look up the others.
            service = services_.back().service.get();
            end = services_.back().service.get_deleter();
            endingNow_ = services_.back().type;
        }
        end(service);
        const std::lock_guard<std::mutex> lock(mutex_);
        // Found again by pointer, since the lock was let go while the service ended.
        const auto it = std::find_if(services_.begin(), services_.end(),
                                     [&](const Entry& e) { return e.service.get() == service; });
        (void)it->service.release();
        services_.erase(it);
        endingNow_.reset();
    }
    // The outer host becomes the innermost again.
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

std::string ServiceHost::nameOf(std::type_index type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Falls back to the raw name when demangling fails; std::free accepts null.
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

// Returns a copy made under the lock, so the caller can walk it without holding the lock.
std::vector<ServiceHost::Made> ServiceHost::made() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Made> list;
    for (const Entry& e : services_)
        list.push_back(Made{e.type, e.origin});
    return list;
}

void* ServiceHost::lookup(std::type_index type) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find_if(services_.begin(), services_.end(),
                                 [&](const Entry& e) { return e.type == type; });
    // Null when no service of that type has been made yet.
    return it != services_.end() ? it->service.get() : nullptr;
}

void* ServiceHost::placedBefore(std::type_index type) const {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto it = std::find_if(services_.begin(), services_.end(),
                                 [&](const Entry& e) { return e.type == type; });
    // Absent means null, but a service made early by a lookup instead of at its own place in the
    // order is fatal.
    if (it == services_.end())
        return nullptr;
    if (it->origin == Origin::lookup) {
        lock.unlock();
        qFatal("ServiceHost: %s was made by a lookup before its place in the order",
               nameOf(type).c_str());
    }
    return it->service.get();
}

void ServiceHost::refuseWhileEnding(std::type_index type,
                                    std::unique_lock<std::mutex>& lock) const {
    if (!ending_)
        return;
    // Names the service whose end is running, or the host's end when none is.
    const std::string asking =
        endingNow_ ? "the end of " + nameOf(*endingNow_) : std::string("the host's end");
    lock.unlock();
    qFatal("ServiceHost: %s was asked for by %s: nothing is made while the host ends (make it "
           "before the one asking)",
           nameOf(type).c_str(), asking.c_str());
}

void* ServiceHost::create(std::type_index type, Maker maker, Origin origin) {
    // Pairing the type with the thread means two threads making the same type at once are not
    // taken for a service that looks itself up.
    const Making making{type, std::this_thread::get_id()};
    {
        std::unique_lock<std::mutex> lock(mutex_);
        refuseWhileEnding(type, lock);
        // The same type already being made on this thread means its constructor looked it up.
        if (std::find(creating_.begin(), creating_.end(), making) != creating_.end()) {
            lock.unlock();
            qFatal("ServiceHost: %s looked itself up while being made", nameOf(type).c_str());
        }
        creating_.push_back(making);
    }
    // Not under the lock: the constructor may look up the services it uses.
    Held made = maker();
    const std::lock_guard<std::mutex> lock(mutex_);
    creating_.erase(std::find(creating_.begin(), creating_.end(), making));
    // Another thread's first lookup may have made it meanwhile: one service serves all.
    const auto it = std::find_if(services_.begin(), services_.end(),
                                 [&](const Entry& e) { return e.type == type; });
    // When another thread has won, its instance is returned and this one is destroyed as `made`
    // goes out of scope.
    if (it != services_.end())
        return it->service.get();
    services_.push_back(Entry{type, std::move(made), origin});
    return services_.back().service.get();
}

void ServiceHost::adopt(std::type_index type, Held service) {
    std::unique_lock<std::mutex> lock(mutex_);
    refuseWhileEnding(type, lock);
    // Adopting a type that is already listed is fatal.
    if (std::any_of(services_.begin(), services_.end(),
                    [&](const Entry& e) { return e.type == type; })) {
        lock.unlock();
        qFatal("ServiceHost: %s is made twice", nameOf(type).c_str());
    }
    services_.push_back(Entry{type, std::move(service), Origin::put});
}
