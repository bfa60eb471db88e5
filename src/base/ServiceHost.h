#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

// The owner of the long-lived services of one run of the program: the program's start
// makes one host, and its composition makes the services in a fixed order; the host ends
// them in the reverse order when it goes, before the application object.  A test harness
// makes a host for each test, so what one test makes never reaches the next, and a test
// puts its own service (with its own options) in place of the default one.
//
//     ServiceHost host;                      // the program's, or a test's
//     host.makeInOrder<KvmEvent>();          // now, in the composition's order
//     ServiceHost::get<KvmEvent>().fire(e);  // from anywhere in the run
//
// A service not yet made is made on its first lookup, with its `makeService()` when it
// has one, else its default constructor.  Once the host ends nothing is made: a service
// that asks then for one already ended, or never made, stops the program with both names
// (what it needs at its end must be made before it).  Hosts nest (a test's inside the test
// binary's): the innermost is the current one, and a lookup sees its services only.
// Lookups are safe from any thread; only the interface's event loop makes hosts and puts
// services.
class ServiceHost {
public:
    ServiceHost();
    ~ServiceHost();
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    // The innermost host; there must be one.
    static ServiceHost& current();
    // The innermost host, or null (code that may run before the start or after the end).
    static ServiceHost* active();

    // The service of the current host (made now if it was not).
    template <typename T> static T& get() { return current().service<T>(); }
    // The service if one is made, else null; makes nothing.
    template <typename T> static T* find() {
        ServiceHost* host = active();
        return host ? static_cast<T*>(host->lookup(typeid(T))) : nullptr;
    }

    // This host's service, made now if it has none.
    template <typename T> T& service() {
        if (void* made = lookup(typeid(T)))
            return *static_cast<T*>(made);
        return *static_cast<T*>(create(typeid(T), &makeErased<T>, Origin::lookup));
    }
    // Makes the service now with these arguments; a service made before is an error.
    template <typename T, typename... A> T& make(A&&... arguments) {
        return put(std::make_unique<T>(std::forward<A>(arguments)...));
    }
    // Takes `service` as this host's (a test's own, or one made with options).
    template <typename T> T& put(std::unique_ptr<T> service) {
        T& placed = *service;
        adopt(typeid(T), Held(service.release(), &destroy<T>));
        return placed;
    }
    // Makes the service now, in the caller's order (the composition's).  One put before (by
    // a program that embeds this one) stays where it is; one a lookup made before is an
    // error: it would end out of its order.
    template <typename T> T& makeInOrder() {
        if (void* put = placedBefore(typeid(T)))
            return *static_cast<T*>(put);
        return *static_cast<T*>(create(typeid(T), &makeErased<T>, Origin::ordered));
    }

    // How a service came into the host.
    enum class Origin {
        lookup,  // its first lookup made it
        put,     // put or made by hand
        ordered, // made by makeInOrder
    };
    struct Made {
        std::type_index type;
        Origin origin;
        bool operator==(const Made&) const = default;
    };
    // What this host holds, in the order made.
    std::vector<Made> made() const;
    // The type's name as written in the code.
    static std::string nameOf(std::type_index type);

private:
    using Held = std::unique_ptr<void, void (*)(void*)>;
    using Maker = Held (*)();
    struct Entry {
        std::type_index type;
        Held service;
        Origin origin;
    };

    template <typename T> static void destroy(void* service) {
        std::default_delete<T>()(static_cast<T*>(service));
    }
    template <typename T> static Held makeErased() {
        if constexpr (requires { T::makeService(); })
            return Held(T::makeService().release(), &destroy<T>);
        else
            return Held(std::make_unique<T>().release(), &destroy<T>);
    }

    void* lookup(std::type_index type) const;
    void* create(std::type_index type, Maker maker, Origin origin);
    void adopt(std::type_index type, Held service);
    void* placedBefore(std::type_index type) const;
    // Stops the program when the host has begun to end (called under the lock).
    void refuseWhileEnding(std::type_index type, std::unique_lock<std::mutex>& lock) const;

    struct Making {
        std::type_index type;
        std::thread::id thread;
        bool operator==(const Making&) const = default;
    };

    ServiceHost* outer_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Entry> services_;  // in the order made
    std::vector<Making> creating_; // made right now (a cycle is an error)
    bool ending_ = false;
    std::optional<std::type_index> endingNow_; // the service whose end runs now
};
