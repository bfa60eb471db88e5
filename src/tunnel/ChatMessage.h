#pragma once

#include <QString>

namespace tunnelchat {

// One message of the local "Chat" stream: its JSON envelope and its type.
struct Message {
    QString json;
    QString type;
};

} // namespace tunnelchat
