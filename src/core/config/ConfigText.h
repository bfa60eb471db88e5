#pragma once

#include <QString>
#include <string_view>

// The build's settings are UTF-8 views; the program works in QString.
inline QString fromView(std::string_view v) {
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}
