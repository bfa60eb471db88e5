#pragma once

#include "tools/cloud-sim/src/SimReply.h"

#include <QString>

// What the files of SimApi share: the purposes a mailed code is for, and the
// answer for an unknown record.
namespace cloudsim {

inline const QString kSignUp = QStringLiteral("sign-up");
inline const QString kTwoStep = QStringLiteral("two-step");
inline const QString kCurrentEmail = QStringLiteral("current-email");
inline const QString kNewEmail = QStringLiteral("new-email");

inline SimReply missing() {
    return SimReply::error(-1005);
}

} // namespace cloudsim
