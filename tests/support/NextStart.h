#pragma once

#include "base/ServiceHost.h"
#include "core/PathsOptions.h"
#include "core/device/DesktopInfoSources.h"

namespace testsupport {

// A host nested in the current one, over the same folders and machine facts' files: what
// the program's next start finds (the store read again from disk, nothing cached).  Only
// those two values cross into it; while it lives, every lookup sees its services.
class NextStart {
public:
    NextStart();

private:
    PathsOptions paths_;
    DesktopInfoSources sources_;
    ServiceHost host_;
};

} // namespace testsupport
