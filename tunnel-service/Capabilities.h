#pragma once

#include <QString>

// With file capabilities instead of root, CAP_NET_ADMIN is raised into the
// ambient set so wireguard-go, wg and ip inherit it.  Call before any thread
// starts.  Returns false (and why) when the service cannot manage interfaces.
bool raiseNetAdminForChildren(QString* why);
