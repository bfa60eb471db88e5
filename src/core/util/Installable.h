#pragma once

#include <utility>

namespace installable {
// Puts every installed value back to its default; the test harness does so around each test,
// so what one test installs never reaches the next.
void resetAll();
// Used by Installable: `reset` puts one type's value back.
void addReset(void (*reset)());
} // namespace installable

// A value of the deriving type that the application's composition installs once at start
// (the hooks by which a lower layer reaches the shell, where the cloud client sends) and
// that the code reads where it uses it.  Until installed it is the type's default.  A test
// installs its own:
//
//     struct ShellHooks : Installable<ShellHooks> { std::function<void()> showAbout; };
//     ShellHooks::install({.showAbout = [&] { ++shown; }});
//     ShellHooks::current().showAbout();
//
// Only the interface's event loop installs; readers on other threads see what was
// installed before they started.
template <typename T> class Installable {
public:
    static const T& current() { return slot(); }
    static void install(T value) { slot() = std::move(value); }

private:
    static T& slot() {
        static T value;
        static const bool tracked = (installable::addReset([] { slot() = T{}; }), true);
        (void)tracked;
        return value;
    }
};
