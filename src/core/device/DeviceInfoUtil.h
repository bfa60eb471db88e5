#pragma once

// Start-up entry for the device facts; called when the interface root is made.
class DeviceInfoUtil {
public:
    static void loadInfo();
};
