#pragma once

#include <QString>

// How the device being bound was found.
enum class BindType { auto_, manually };
enum class BindResultType { loading, success, fail };

namespace bindmac {
// The MAC as the binding pages show it: upper case; without ":" it gets one
// after every two characters and is cut to 17 characters.
QString display(const QString& mac);
} // namespace bindmac
