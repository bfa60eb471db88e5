/*
 * Sets HomePage's two static hooks so each one builds its page lazily and pushes it on the
 * navigator found from the given context widget.
 */
#include "DeviceHooks.h"

#include "device/HomePage.h"
#include "device/detail/DeviceInfoPage.h"
#include "device/discovery/AutoBindDevicePage.h"
#include "nav/UIRouter.h"

void installDeviceHooks() {
    HomePage::addDeviceHook = [](QWidget* context) {
        UIRouter::pushTo([] { return new AutoBindDevicePage; }, {.context = context});
    };
    HomePage::deviceInfoHook = [](QWidget* context, const QString& id) {
        UIRouter::pushTo([id] { return new DeviceInfoPage(id); }, {.context = context});
    };
}
