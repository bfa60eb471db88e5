#pragma once

#include <QString>

// One row of an error list: a server error code and its localized message.
struct ErrorInfo {
    int code = 0;
    QString msg;
};
