#include "DeviceInfoUtil.h"

#include "DesktopInfoUtil.h"

void DeviceInfoUtil::loadInfo() {
    DesktopInfoUtil::loadInfo();
}
