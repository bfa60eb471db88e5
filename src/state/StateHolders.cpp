#include "StateHolders.h"

#include "AppSettingProvider.h"
#include "CloudProvider.h"
#include "KvmInterceptor.h"
#include "LogProvider.h"
#include "NetworkProvider.h"
#include "Providers.h"

void registerStateHolders() {
    Providers::registerHolders<AppSettingProvider, NetworkProvider, LogProvider, CloudProvider>();
}

void installStateHolderHooks(std::function<QCoro::Task<std::optional<QString>>()>& signOutLocally) {
    // Not asked for by the user: no cloud logout.  Started without waiting; CloudProvider
    // joins a sign-out that is already running.
    KvmInterceptor::logOutHook = [] { CloudProvider::provider().logOut(false); };
    signOutLocally = [] { return CloudProvider::provider().cleanUp(); };
}
