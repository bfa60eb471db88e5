/*
 * Registers the four holders with Providers and hands out hooks whose calls reach CloudProvider
 * through its provider() accessor when each hook runs.
 */
#include "state/StateHolders.h"

#include "state/AppSettingProvider.h"
#include "state/CloudProvider.h"
#include "state/LogProvider.h"
#include "state/NetworkProvider.h"
#include "state/Providers.h"

void registerStateHolders() {
    Providers::registerHolders<AppSettingProvider, NetworkProvider, LogProvider, CloudProvider>();
}

StateHolderHooks stateHolderHooks() {
    // CloudProvider joins a sign-out that is already running.
    return {.logOut = [] { CloudProvider::provider().logOut(false); },
            .signOutLocally = [] { return CloudProvider::provider().cleanUp(); }};
}
