/*
 * Loads the device facts by handing the whole job to the desktop loader.
 */
#include "core/device/DeviceInfoUtil.h"

#include "core/device/DesktopInfoUtil.h"

void DeviceInfoUtil::loadInfo() {
    DesktopInfoUtil::loadInfo();
}
