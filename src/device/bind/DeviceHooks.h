#pragma once

// Fills the device grid's hooks: "+ Add Device" opens the find-device page,
// "Device Info" the details page, both on the device tab's navigator.
void installDeviceHooks();
