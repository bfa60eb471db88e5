/*
 * Lets a process running without root pass CAP_NET_ADMIN to the programs it starts: the capability
 * must already be permitted, is then made effective and inheritable with capset, and finally
 * raised into the ambient set.
 */
#include "Capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

bool raiseNetAdminForChildren(QString* why) {
    // Running as root needs no change.
    if (::geteuid() == 0)
        return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        *why = QStringLiteral("cannot read the process capabilities");
        return false;
    }
    const int index = CAP_TO_INDEX(CAP_NET_ADMIN);
    const __u32 mask = CAP_TO_MASK(CAP_NET_ADMIN);
    if (!(data[index].permitted & mask)) {
        *why = QStringLiteral("CAP_NET_ADMIN is not permitted (setcap cap_net_admin+ep)");
        return false;
    }
    data[index].effective |= mask;
    // Inheritable is set first because the kernel refuses to raise an ambient capability that is
    // not both permitted and inheritable.
    data[index].inheritable |= mask;
    if (::syscall(SYS_capset, &header, data) != 0) {
        *why = QStringLiteral("cannot make CAP_NET_ADMIN inheritable");
        return false;
    }
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0) != 0) {
        *why = QStringLiteral("cannot raise CAP_NET_ADMIN into the ambient set");
        return false;
    }
    return true;
}
