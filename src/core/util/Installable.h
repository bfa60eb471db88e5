#pragma once

#include "base/ServiceHost.h"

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
// installed before they started.  With no host (before the start, after the end) a
// reader gets the default.
template <typename T> class Installable {
public:
    static const T& current() {
        if (ServiceHost::active())
            return ServiceHost::get<Slot>().value;
        static const T none{};
        return none;
    }
    static void install(T value) { ServiceHost::get<Slot>().value = std::move(value); }

private:
    struct Slot {
        T value{};
    };
};
