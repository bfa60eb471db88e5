#include "StateHolders.h"

#include "AppSettingProvider.h"
#include "CloudProvider.h"
#include "LogProvider.h"
#include "NetworkProvider.h"
#include "Providers.h"

void registerStateHolders() {
    Providers::registerHolders<AppSettingProvider, NetworkProvider, LogProvider, CloudProvider>();
}

StateHolderHooks stateHolderHooks() {
    // CloudProvider joins a sign-out that is already running.
    return {.logOut = [] { CloudProvider::provider().logOut(false); },
            .signOutLocally = [] { return CloudProvider::provider().cleanUp(); }};
}
