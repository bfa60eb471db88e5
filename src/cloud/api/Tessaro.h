#pragma once

#include "cloud/api/BasicService.h"
#include "cloud/api/DeviceService.h"
#include "cloud/api/OldService.h"

// The single entry to the cloud API: one service of the run (ServiceHost::get<Tessaro>())
// holding no state.  Every operation makes its own client and companion, sends one
// request and completes exactly once with a BaseResponse.
class Tessaro : public DeviceService, public BasicService, public OldService {};
