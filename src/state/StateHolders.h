#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

// Registers the four shared state holders in their order: AppSettingProvider,
// NetworkProvider, LogProvider, CloudProvider.  The root calls it once, before the
// interface is built.
void registerStateHolders();

// Ties the holders to the code that calls back into them: a token that the cloud rejects
// signs out (once, however many requests report it), and the program's exit path signs out
// locally through CloudProvider::cleanUp.  The root passes AppExit::signOutLocally.
void installStateHolderHooks(std::function<QCoro::Task<std::optional<QString>>()>& signOutLocally);
