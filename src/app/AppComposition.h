#pragma once

#include "account/LoginPage.h"
#include "app/ShellHooks.h"
#include "device/HomePage.h"
#include "device/discovery/AutoBindDevicePage.h"
#include "settings/LogPage.h"

// How the program's parts are tied together: the hooks by which the lower layers
// reach the shell and each other.  The program's start installs all of it once
// (composeApplication); a test installs the parts it needs, with its own values
// where it wants them.
namespace composition {

// Language, About, the update check with its up-to-date dialog, and the log page.
ShellHooks settingsHooks();
// The log view's environment switch starts again at the splash page.
LogPageHooks logPageHooks();
// The two-step check, registration and password reset pages, each on the
// sign-in panel's own navigator.
LoginPageHooks signInHooks();
// "+ Add Device" opens the find-device page (on `findDevice`'s timings),
// "Device Info" the details page, both on the device tab's navigator.
HomePageHooks deviceHooks(AutoBindDevicePageTimings findDevice = {});

} // namespace composition

class ServiceHost;

// Makes every long-lived service of the program in its order (what the start's adjust put
// stays; one a lookup made before stops the program); `services` ends them in the reverse
// order.  The first thing the program's start does after adjust.
void makeServices(ServiceHost& services);

// Registers the state holders in their order and installs every hook: the
// window, the page stack, the cloud client, the console and the exit path.
// The program's start runs it once, before anything is shown.
void composeApplication();
