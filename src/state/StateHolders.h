#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

// Registers the four shared state holders in their order: AppSettingProvider,
// NetworkProvider, LogProvider, CloudProvider.  The root calls it once, before the
// interface is built.
void registerStateHolders();

// What the holders give the code that calls back into them, for the application's
// composition to install: a token that the cloud rejects signs out (once, however many
// requests report it), and the program's exit path signs out locally through
// CloudProvider::cleanUp.
struct StateHolderHooks {
    // Not asked for by the user: no cloud logout; started without waiting.
    std::function<void()> logOut;
    std::function<QCoro::Task<std::optional<QString>>()> signOutLocally;
};
StateHolderHooks stateHolderHooks();
