#pragma once

#include <QString>

namespace cloudsim {

// The cloud's own account rules, written on the cloud's side: what it
// refuses whatever the client checked before sending.
namespace SimRules {

// One "@", a local part without blanks, a domain of dotted labels whose last
// one is at least two letters.
bool isEmail(const QString& address);
// 5 to 15 letters, digits, "_", "." or "-", starting with a letter or digit.
bool isUsername(const QString& name);
// 0 when the password is acceptable, else the code that says why not.
int passwordProblem(const QString& password);

} // namespace SimRules

} // namespace cloudsim
