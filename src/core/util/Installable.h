#pragma once

#include "base/ServiceHost.h"

#include <memory>
#include <utility>

// A value of the deriving type that the application's composition installs once at start
// (the hooks by which a lower layer reaches the shell, where the cloud client sends) and
// that the code reads where it uses it.  The value lives in the current ServiceHost, so a
// test's host starts with the type's default and what a test installs ends with it:
//
//     struct ShellHooks : Installable<ShellHooks> { std::function<void()> showAbout; };
//     ShellHooks::install({.showAbout = [&] { ++shown; }});
//     ShellHooks::current().showAbout();
//
// Only the interface's event loop installs; readers on other threads see what was
// installed before they started.  Where nothing is installed (no host, before the start,
// after the end) a reader gets the default, and reading makes nothing.
template <typename T> class Installable {
public:
    static const T& current() {
        if (const Slot* slot = ServiceHost::find<Slot>())
            return slot->value;
        static const T none{};
        return none;
    }
    static void install(T value) {
        if (Slot* slot = ServiceHost::find<Slot>())
            slot->value = std::move(value);
        else
            ServiceHost::current().put(std::make_unique<Slot>(std::move(value)));
    }
    // The composition makes the slot in its order (before the services whose end still
    // reads it); what is installed later goes there.
    static void makeIn(ServiceHost& host) { host.makeInOrder<Slot>(); }

private:
    struct Slot {
        Slot() = default;
        explicit Slot(T v) : value(std::move(v)) {}
        T value{};
    };
};
